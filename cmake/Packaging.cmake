# Installing the program on a desktop, and its Debian package.
#
#   cmake --install build [--prefix DIR]     executable, desktop entry, icons, AppStream
#   cmake --build build --target package     build/zq3-downloader_<version>_<arch>.deb
#
# The desktop entry, the icon and the AppStream component share one reverse-DNS id;
# the window reports it as its desktop file name (the Wayland app id), and its X11
# class is the executable's name, which the entry names as StartupWMClass.
include(GNUInstallDirs)

set(ZQ3_APP_ID "cn.zq3.downloader" CACHE STRING
    "reverse-DNS id of the desktop entry, the icon and the AppStream component")
set(ZQ3_HOMEPAGE_URL "${ZQ3_WEB_BASE_URL}/download_links/" CACHE STRING
    "the program's home page in its AppStream data")
set(ZQ3_SCREENSHOT_URL "${ZQ3_WEB_BASE_URL}/download/screenshots/main-window.png" CACHE STRING
    "where the publisher serves res/desktop/screenshots/main-window.png, for the AppStream data")
set(ZQ3_PACKAGE_MAINTAINER "ZQ3 downloader maintainers <zq3-downloader@localhost>" CACHE STRING
    "Maintainer field of the Debian package")
set(ZQ3_RELEASE_DATE 2026-12-16)  # of this version, for the AppStream data

set(zq3_desktop_dir ${PROJECT_SOURCE_DIR}/res/desktop)
set(zq3_desktop_out ${PROJECT_BINARY_DIR}/desktop)
set(zq3_icon_sizes 16 24 32 48 64 128 256)

# The program keeps its files in the user's folders when its desktop entry lies
# where the install puts it, relative to the executable (engine/AppFiles.h).
file(RELATIVE_PATH zq3_entry_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/applications/${ZQ3_APP_ID}.desktop)
target_compile_definitions(zq3_engine PRIVATE ZQ3_INSTALLED_DESKTOP_ENTRY="${zq3_entry_from_bin}")
target_compile_definitions(ZQ3Downloader PRIVATE ZQ3_APP_ID="${ZQ3_APP_ID}")

configure_file(${zq3_desktop_dir}/ZQ3Downloader.desktop.in ${zq3_desktop_out}/${ZQ3_APP_ID}.desktop @ONLY)
configure_file(${zq3_desktop_dir}/ZQ3Downloader.metainfo.xml.in
               ${zq3_desktop_out}/${ZQ3_APP_ID}.metainfo.xml @ONLY)

install(TARGETS ZQ3Downloader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${zq3_desktop_out}/${ZQ3_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${zq3_desktop_out}/${ZQ3_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS zq3_icon_sizes)
  install(FILES ${zq3_desktop_dir}/icons/${size}x${size}/apps/ZQ3Downloader.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME ${ZQ3_APP_ID}.png)
endforeach()
install(FILES ${zq3_desktop_dir}/icons/scalable/apps/ZQ3Downloader.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${ZQ3_APP_ID}.svg)

# The Debian package. Its run-time dependencies are the shared libraries the
# executable links (Qt 6, libtorrent, Boost's and the C++ runtime's), found by
# dpkg-shlibdeps. Two things are loaded without being linked, so no tool can find
# them, and the program still runs without them: the Chinese font that stands in
# for the skin's faces (without it, texts fall back to another CJK face or show
# boxes) and Qt's Wayland platform (without it, the program runs through
# XWayland). Both are recommended, which apt installs by default. Qt's Chinese
# catalogue is loaded as a file too; the program's standard buttons read from it,
# so it is a dependency. The desktop's own folder chooser comes through Qt's XDG
# desktop portal theme and the portal (without them, Qt's own chooser).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zq3-downloader)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZQ3")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ZQ3 game installer downloader (ZQ3官方下载器)")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Downloads the five files of the ZQ3 game installer over BitTorrent, shows\n"
    "the progress in a skinned Chinese window and runs the setup program at the end.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "${ZQ3_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZQ3_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-wqy-microhei, qt6-wayland, qt6-xdgdesktopportal-platformtheme, xdg-desktop-portal")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

# A package for players carries the publisher's own deployment and web host. One
# made from the demo's (the deployment in res/deployment, a web server on this
# machine) says so when it is built, and a Release package refuses to be built
# from them unless ZQ3_ALLOW_DEMO_RELEASE is ON (cmake/PackageGuard.cmake).
option(ZQ3_ALLOW_DEMO_RELEASE
       "let a Release package embed the demo deployment or point at the demo web server" OFF)
include(cmake/DemoParts.cmake)
zq3_demo_parts(CPACK_ZQ3_DEMO_PARTS)
set(CPACK_ZQ3_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
set(CPACK_ZQ3_ALLOW_DEMO_RELEASE "${ZQ3_ALLOW_DEMO_RELEASE}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/PackageGuard.cmake")
if(CPACK_ZQ3_DEMO_PARTS AND CMAKE_BUILD_TYPE STREQUAL "Release")
  include(cmake/PackageGuard.cmake)
endif()
include(CPack)
