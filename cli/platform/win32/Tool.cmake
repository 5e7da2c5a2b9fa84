# SPDX-License-Identifier: MIT
# ombrel.exe: the tool's commands over the Windows side of its seam to the
# system (this folder): console, Ctrl-C and console close, outputs, and the
# sound device through WinMM. One self-contained program (the engine, the C
# and C++ run-times linked in); FLAC is left out, as nothing for it builds
# for Windows from Debian's packages.

# CLI11 and nlohmann-json are header-only: their headers from the build
# machine, copied alone beside the build so that no other header of the
# build machine's comes into the cross build.
set(ombrel_header_only ${PROJECT_BINARY_DIR}/header-only)
foreach(header CLI/CLI.hpp nlohmann/json.hpp)
  get_filename_component(folder ${header} DIRECTORY)
  find_path(ombrel_${folder}_root ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(COPY ${ombrel_${folder}_root}/${folder} DESTINATION ${ombrel_header_only})
endforeach()

file(GLOB tool_sources CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/render/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/play/*.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/platform/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/*.cpp)
list(REMOVE_ITEM tool_sources ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
find_package(Threads REQUIRED)
add_library(ombrel_cli STATIC ${tool_sources})
target_include_directories(ombrel_cli PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(ombrel_cli SYSTEM PUBLIC ${ombrel_header_only})
target_compile_definitions(ombrel_cli PRIVATE OMBREL_VERSION="${PROJECT_VERSION}")
target_link_libraries(ombrel_cli PUBLIC ombrel_engine Threads::Threads winmm shell32)
ombrel_warnings(ombrel_cli)

add_executable(ombrel main.cpp)
target_link_libraries(ombrel PRIVATE ombrel_cli)
set_target_properties(ombrel PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
target_link_options(ombrel PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp
  $<$<CONFIG:Release,MinSizeRel>:-s>)
ombrel_warnings(ombrel)

install(TARGETS ombrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
