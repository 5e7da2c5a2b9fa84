# SPDX-License-Identifier: MIT
# What the system's packages take beside the targets: the MIME type of DTM
# files, for the desktop's file type database, installed with the tool.
# (The Debian packages are built from debian/ with dpkg-buildpackage.)

if(UNIX AND NOT OMBREL_LIBRARY_ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/mime/ombrel.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    COMPONENT tool)
endif()
