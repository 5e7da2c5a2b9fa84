# SPDX-License-Identifier: MIT
# What both mingw-w64 toolchain files share, for OMBREL_MINGW_PREFIX: the
# compilers of the posix thread model (std::thread, std::mutex), the
# resource compiler, and the cross root for everything found.

find_program(CMAKE_C_COMPILER NAMES ${OMBREL_MINGW_PREFIX}-gcc-posix ${OMBREL_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${OMBREL_MINGW_PREFIX}-g++-posix ${OMBREL_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${OMBREL_MINGW_PREFIX}-windres)
find_program(CMAKE_OBJDUMP NAMES ${OMBREL_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${OMBREL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
