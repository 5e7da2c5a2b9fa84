# SPDX-License-Identifier: MIT
# What the desktop players' plug-ins (GStreamer, Audacious) share: the option
# that builds each, on by default when the player's development files are
# found, and the module itself, a thin adapter on the C API linked with
# libombrel.so.1, installed into the player's plug-in folder under our
# prefix. In the build tree the module finds the library through its run
# path; installed, through the system's library path (as every program
# linked with libombrel does).

find_package(PkgConfig QUIET)

# ombrel_desktop_plugin_option(OPTION PKG DESCRIPTION MISSING MODULE...)
# Looks for the pkg-config MODULEs (imported target PkgConfig::<PKG>) and
# defines OPTION, on by default when they are found, in plain builds only:
# a player does not load a sanitized or fuzzing plug-in. An OPTION turned on
# without them is an error that names the MISSING packages.
function(ombrel_desktop_plugin_option option pkg description missing)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(${pkg} QUIET IMPORTED_TARGET ${ARGN})
  endif()
  set(default OFF)
  if(${pkg}_FOUND AND NOT OMBREL_SANITIZE AND NOT OMBREL_FUZZ)
    set(default ON)
  endif()
  option(${option} "${description}" ${default})
  if(${option} AND NOT ${pkg}_FOUND)
    message(FATAL_ERROR "${option} is on but the development files (${missing}) are missing")
  endif()
endfunction()

# ombrel_desktop_plugin(TARGET PKG SOURCES... PLUGIN_DIR pkgmodule variable fallback
#                       [SUBDIR dir] INSTALL_DIR cache_variable COMPONENT component)
# The plug-in module TARGET from SOURCES on libombrel.so.1 and
# PkgConfig::<PKG>, with nothing exported but the player's entry point,
# installed into the
# folder the player's pkg-config file names (its `variable`, relative to its
# prefix, then SUBDIR), else `fallback` under our prefix; the folder is the
# cache variable INSTALL_DIR. Its tests, in tests/, come with
# OMBREL_DESKTOP_TESTS.
function(ombrel_desktop_plugin target pkg)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "SUBDIR;INSTALL_DIR;COMPONENT" "SOURCES;PLUGIN_DIR")
  list(GET arg_PLUGIN_DIR 0 module)
  list(GET arg_PLUGIN_DIR 1 variable)
  list(GET arg_PLUGIN_DIR 2 dir)
  add_library(${target} MODULE ${arg_SOURCES})
  set_target_properties(${target} PROPERTIES
    C_STANDARD 11
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${target} PRIVATE ombrel::ombrel PkgConfig::${pkg})
  # An unknown symbol fails the link here, not the player's load of the
  # plug-in.
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  ombrel_warnings(${target})

  pkg_get_variable(player_dir ${module} ${variable})
  pkg_get_variable(player_prefix ${module} prefix)
  if(player_dir AND player_prefix)
    file(RELATIVE_PATH dir "${player_prefix}" "${player_dir}")
  endif()
  if(arg_SUBDIR)
    set(dir "${dir}/${arg_SUBDIR}")
  endif()
  set(${arg_INSTALL_DIR} "${dir}" CACHE STRING "Where the ${arg_COMPONENT} plug-in goes, relative to the prefix")
  install(TARGETS ${target} LIBRARY DESTINATION ${${arg_INSTALL_DIR}} COMPONENT ${arg_COMPONENT})

  if(OMBREL_TESTS AND OMBREL_DESKTOP_TESTS)
    add_subdirectory(tests)
  endif()
endfunction()
