// SPDX-License-Identifier: MIT
#pragma once

// The folder of real four-channel ProTracker songs that some tests and
// benchmarks convert to DTM. It lies outside the repository: when the tests
// run, the environment variable OMBREL_MOD_CORPUS names it; otherwise the
// build's CMake variable of the same name does (by default
// ../shared/corpus/mod beside the repository). Where the folder is absent,
// the tests that need its songs skip, saying so; where it is there, a song
// missing from it is a failure.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef OMBREL_MOD_CORPUS
#error "OMBREL_MOD_CORPUS (the folder of ProTracker songs) comes from the build"
#endif

namespace ombrel::test {

inline std::string modCorpusDir() {
    const char* fromEnvironment = std::getenv("OMBREL_MOD_CORPUS");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    return OMBREL_MOD_CORPUS;
}

inline bool haveModCorpus() {
    std::error_code error;
    return std::filesystem::is_directory(modCorpusDir(), error);
}

// The path of a song of the folder, by its name without ".mod".
inline std::string modCorpusSong(const std::string& name) {
    return modCorpusDir() + "/" + name + ".mod";
}

// True in the sanitized builds, where a song takes ten times as long: the
// tests that compare whole real songs many times over take fewer starts
// there (the bytes are the normal build's to check; memory and thread
// faults show on any of the paths).
inline constexpr bool sanitizedBuild() {
#ifdef OMBREL_SANITIZED_BUILD
    return true;
#else
    return false;
#endif
}

// Why a test that needs the folder's songs does not run.
inline std::string noModCorpusReason() {
    return "no ProTracker songs at " + modCorpusDir() +
           " (name the folder with OMBREL_MOD_CORPUS, in the environment or to CMake)";
}

} // namespace ombrel::test

// In a GoogleTest body: skips the test when the folder is absent.
#define OMBREL_SKIP_WITHOUT_MOD_CORPUS()                               \
    do {                                                               \
        if (!::ombrel::test::haveModCorpus()) {                        \
            GTEST_SKIP() << ::ombrel::test::noModCorpusReason();       \
        }                                                              \
    } while (false)
