// SPDX-License-Identifier: MIT
// The terminal's size from terminfo (curses), for terminals whose driver
// does not report it.

#include "cli/media/ModuleParts.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace ombrel::cli::media {

int terminfoNumber(const char* name, int fallback) {
    static bool tried = false;
    static bool ready = false;
    if (!tried) {
        tried = true;
        int error = 0;
        ready = setupterm(nullptr, STDOUT_FILENO, &error) == OK;
    }
    if (!ready) {
        return fallback;
    }
    const int value = tigetnum(const_cast<char*>(name));
    return value > 0 ? value : fallback;
}

} // namespace ombrel::cli::media
