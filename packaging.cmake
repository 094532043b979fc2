# SPDX-License-Identifier: GPL-2.0-or-later
# `make deb`: a Debian package of what cmake --install lays down, made by
# CPack. Its library dependencies come from dpkg-shlibdeps; the Qt platform
# plugins are loaded at run time, so they are named here.
include(GNUInstallDirs)

# Debian's package documentation: the copyright file and the changelog, whose
# entry is the release's (its version, date and note from CMakeLists.txt).
execute_process(COMMAND date -u -R -d "${VIDOMIRA_RELEASE_DATE} 12:00:00"
    OUTPUT_VARIABLE VIDOMIRA_RELEASE_DATE_RFC2822
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(package_changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(packaging/changelog.in ${package_changelog} @ONLY)
add_custom_command(OUTPUT ${package_changelog}.gz
    COMMAND gzip -9 -n -c ${package_changelog} > ${package_changelog}.gz
    DEPENDS ${package_changelog}
    COMMENT "Compressing the package changelog")
add_custom_target(vidomira_package_changelog ALL DEPENDS ${package_changelog}.gz)
install(FILES packaging/copyright ${package_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vidomira)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vidomira)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vidomira developers")
# The project has no mailing address to give: the Maintainer field names its
# bug tracker, where reports go (packaging/lintian-overrides tells lintian,
# which wants an address there).
set(CPACK_PACKAGE_CONTACT "${VIDOMIRA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "grab still frames from video")
set(CPACK_PACKAGE_DESCRIPTION
    "Vidomira opens a video, plays it or steps through it one frame at a\n"
    "time, captures the frame shown into a preview and saves it as a\n"
    "200 x 200 BMP picture or copies it to the clipboard.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/COPYING)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${VIDOMIRA_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Qt's Wayland plugin lets the program run in a Wayland session without
# XWayland; without it the program needs an X server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "sound-theme-freedesktop, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
