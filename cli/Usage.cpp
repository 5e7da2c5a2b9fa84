#include "cli/Commands.h"

#include <cstdio>

namespace ombrel::cli {

const char* usageText() {
    return "usage: ombrel info FILE... [--json]\n"
           "       ombrel render FILE -o OUT.wav|OUT.flac [--start MS]\n"
           "       ombrel play FILE... [--device NAME] [--start MS] [--volume N]\n"
           "       ombrel devices\n"
           "       ombrel --help\n";
}

void reportError(const char* subject, const char* reason) {
    std::fprintf(stderr, "ombrel: %s: %s\n", subject, reason);
}

int usageError(const char* message) {
    std::fprintf(stderr, "ombrel: %s\n%s", message, usageText());
    return 2;
}

} // namespace ombrel::cli
