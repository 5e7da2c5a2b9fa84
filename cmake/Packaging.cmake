# SPDX-License-Identifier: MIT
# Debian packages of the install components (cpack -G DEB in the build
# folder): libombrel1 (the shared library), libombrel-dev (header, archive,
# pkg-config file, CMake package), ombrel (the tool and its manual page),
# and the media-players' plug-ins where they are built (each on the shared
# library).

set(CPACK_PACKAGE_NAME ombrel)
set(CPACK_PACKAGE_VENDOR "Ombrel")
set(CPACK_PACKAGE_CONTACT "Ombrel developers <ombrel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Player for DTM tracker modules (Digital Tracker, Atari Falcon)")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libombrel1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
set(CPACK_COMPONENT_LIBRARY_DESCRIPTION "Plays DTM tracker modules: the shared library")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libombrel-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libombrel1 (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "Plays DTM tracker modules: header, static library, pkg-config and CMake files")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ombrel)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libsndfile1, libasound2, libtinfo6")
set(CPACK_COMPONENT_TOOL_DESCRIPTION "Plays DTM tracker modules: the ombrel command-line tool")

set(CPACK_DEBIAN_GSTREAMER_PACKAGE_NAME gstreamer1.0-ombrel)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_GSTREAMER_PACKAGE_DEPENDS "libombrel1 (= ${PROJECT_VERSION}), libgstreamer1.0-0, libgstreamer-plugins-base1.0-0")
set(CPACK_COMPONENT_GSTREAMER_DESCRIPTION "Plays DTM tracker modules: GStreamer decoder and type finder")

set(CPACK_DEBIAN_AUDACIOUS_PACKAGE_NAME audacious-plugin-ombrel)
set(CPACK_DEBIAN_AUDACIOUS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_AUDACIOUS_PACKAGE_DEPENDS "libombrel1 (= ${PROJECT_VERSION}), audacious (>= 4.2)")
set(CPACK_COMPONENT_AUDACIOUS_DESCRIPTION "Plays DTM tracker modules: Audacious input plug-in")

include(CPack)
