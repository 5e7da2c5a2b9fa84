/* SPDX-License-Identifier: MIT */
/*
 * Compares the PCM of two files byte for byte: a WAV file's "data" chunk
 * (found by walking its chunks, whatever else the writer put around it) or
 * a raw file whole.
 * Usage: ombrel_pcm_compare EXPECTED ACTUAL [--frame-bytes N]
 * Exit 0 when equal; else says where they part and exits 1 (2 for errors).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct {
    unsigned char *bytes;
    size_t size;
} Pcm;

static unsigned char *read_all(const char *path, size_t *size)
{
    FILE *f = fopen(path, "rb");
    if (f == NULL) {
        return NULL;
    }
    size_t cap = 1 << 20, len = 0;
    unsigned char *buf = malloc(cap);
    size_t got;
    while (buf != NULL && (got = fread(buf + len, 1, cap - len, f)) > 0) {
        len += got;
        if (len == cap) {
            unsigned char *bigger = realloc(buf, cap * 2);
            if (bigger == NULL) {
                free(buf);
                buf = NULL;
                break;
            }
            buf = bigger;
            cap *= 2;
        }
    }
    fclose(f);
    *size = len;
    return buf;
}

static uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* The data chunk of a RIFF/WAVE image, or the whole image when it is none. */
static int load_pcm(const char *path, Pcm *pcm)
{
    size_t size = 0;
    unsigned char *bytes = read_all(path, &size);
    if (bytes == NULL) {
        fprintf(stderr, "%s: cannot read\n", path);
        return 0;
    }
    pcm->bytes = bytes;
    pcm->size = size;
    if (size < 12 || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0) {
        return 1;
    }
    size_t at = 12;
    while (at + 8 <= size) {
        uint32_t length = le32(bytes + at + 4);
        if (memcmp(bytes + at, "data", 4) == 0) {
            size_t available = size - (at + 8);
            pcm->bytes = bytes + at + 8;
            pcm->size = length < available ? length : available;
            return 1;
        }
        at += 8 + (size_t)length + (length & 1);
    }
    fprintf(stderr, "%s: a WAV file without a data chunk\n", path);
    return 0;
}

int main(int argc, char **argv)
{
    size_t frame_bytes = 4;
    if (argc == 5 && strcmp(argv[3], "--frame-bytes") == 0) {
        frame_bytes = (size_t)strtoul(argv[4], NULL, 10);
    } else if (argc != 3) {
        fprintf(stderr, "usage: %s EXPECTED ACTUAL [--frame-bytes N]\n", argv[0]);
        return 2;
    }
    Pcm expected, actual;
    if (frame_bytes == 0 || !load_pcm(argv[1], &expected) || !load_pcm(argv[2], &actual)) {
        return 2;
    }
    size_t common = expected.size < actual.size ? expected.size : actual.size;
    for (size_t i = 0; i < common; ++i) {
        if (expected.bytes[i] != actual.bytes[i]) {
            fprintf(stderr, "%s and %s differ at PCM byte %zu (frame %zu)\n", argv[1], argv[2], i, i / frame_bytes);
            return 1;
        }
    }
    if (expected.size != actual.size) {
        fprintf(stderr, "%s has %zu PCM bytes (%zu frames), %s %zu (%zu frames); equal up to the shorter\n", argv[1],
                expected.size, expected.size / frame_bytes, argv[2], actual.size, actual.size / frame_bytes);
        return 1;
    }
    printf("same PCM: %zu bytes (%zu frames)\n", expected.size, expected.size / frame_bytes);
    return 0;
}
