# `make package`: a Debian package (CPack) of what Install.cmake installs, under /usr. Its
# dependencies are what dpkg-shlibdeps finds the programs linked with, plus the SVG plugins
# that Qt loads for the icons.

# A new version needs its entry in the changelog and its release in the metainfo.
file(STRINGS packaging/changelog nevaro_changelog_top LIMIT_COUNT 1)
if(NOT nevaro_changelog_top MATCHES "^nevaro \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog has no entry for version ${PROJECT_VERSION}: ${nevaro_changelog_top}")
endif()
file(STRINGS packaging/${NEVARO_APP_ID}.metainfo.xml nevaro_release REGEX "<release " LIMIT_COUNT 1)
if(NOT nevaro_release MATCHES "version=\"${PROJECT_VERSION}\"")
  message(WARNING "packaging/${NEVARO_APP_ID}.metainfo.xml has no release ${PROJECT_VERSION}: ${nevaro_release}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nevaro)
set(CPACK_PACKAGE_VENDOR "Nevaro developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browser history viewer and collector")
set(CPACK_PACKAGE_DESCRIPTION "\
Nevaro collects the web-browsing history of the logged-on user from every
browser on the machine (Chrome, Chromium-based Edge, Brave, Opera, Vivaldi,
Yandex, Firefox, SeaMonkey and Pale Moon), shows it as a tree of days and
visits, and keeps it in .qvd history files that can be opened again later.

It also reads a Windows user profile copied from another disk, with the
history of Internet Explorer, legacy Edge and Safari. The command-line tool
nevaro-cli scans and lists history files as TSV, CSV or JSON lines.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NEVARO_DEB_MAINTAINER})
# The licence allows copying the program unchanged, not changing it.
set(CPACK_DEBIAN_PACKAGE_SECTION non-free/utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Wayland sessions without XWayland, and opening a visit's address in the web browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
