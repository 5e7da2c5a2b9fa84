/* SPDX-License-Identifier: MIT */
/* utf8_open NAME: opens NAME through the library by its UTF-8 name (the
 * way the header asks for), from the wide command line, and prints the
 * song's title and length in whole milliseconds. A C programmer's way to
 * open any name on Windows. */

#include <ombrel/ombrel.h>

#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t **argv) {
    char name[4096];
    char why[256];
    ombrel_song *song;
    ombrel_info info;

    if (argc != 2 || WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, name, sizeof name, NULL, NULL) == 0)
        return 2;
    if (ombrel_open_file(name, NULL, &song, why, sizeof why) != OMBREL_OK) {
        fprintf(stderr, "%s\n", why);
        return 1;
    }
    ombrel_get_info(song, &info);
    printf("%s %lld\n", info.title, (long long)ombrel_length_ms(song));
    ombrel_close(song);
    return 0;
}
