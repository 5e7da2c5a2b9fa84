# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows with mingw-w64 (Debian: g++-mingw-w64-i686,
# whose posix flavour has std::thread, which the tool uses).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -G Ninja

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(OMBREL_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Every double rounds in SSE2 as on x86-64 (not in the x87's 80 bits), so
# that both builds, and the Linux one, write the same bytes.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
