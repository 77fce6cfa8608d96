# The Windows program: its resources (icon, version information, manifest) and
# its two packages for players.
#
#   cmake --build build-windows --target zq3-packages
#       build-windows/packages/ZQ3Downloader-<version>-win64.zip      portable
#       build-windows/packages/ZQ3Downloader-<version>-setup.exe      NSIS installer
#
# The zip holds the executable with exactly the DLLs it loads (found from the
# imports of the executable and of each DLL and plugin it brings, recursively) and
# the Qt plugins Qt loads by name, Qt's Chinese catalogue and a qt.conf; the
# installer installs the same files for the current user, with a Start-menu
# shortcut and an uninstaller.
enable_language(RC)

set(ZQ3_APP_ID "cn.zq3.downloader" CACHE STRING "reverse-DNS id of the program")
target_compile_definitions(ZQ3Downloader PRIVATE ZQ3_APP_ID="${ZQ3_APP_ID}")
# The Windows program keeps its files in the current directory, as the system
# describes it; its shortcut starts it in its own (per-user) folder.
target_compile_definitions(zq3_engine PRIVATE ZQ3_INSTALLED_DESKTOP_ENTRY="")

set(zq3_win_out ${PROJECT_BINARY_DIR}/windows)
set(zq3_icon_pngs)
foreach(size 16 24 32 48 64 128 256)
  list(APPEND zq3_icon_pngs ${PROJECT_SOURCE_DIR}/res/desktop/icons/${size}x${size}/apps/ZQ3Downloader.png)
endforeach()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZQ3_ICO_FILE ${zq3_win_out}/ZQ3Downloader.ico)
add_custom_command(OUTPUT ${ZQ3_ICO_FILE}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/windows/make_ico.py ${ZQ3_ICO_FILE} ${zq3_icon_pngs}
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/windows/make_ico.py ${zq3_icon_pngs}
  COMMENT "Packing the program's icon")
set(ZQ3_VERSION_DOTTED ${PROJECT_VERSION})
set(ZQ3_MANIFEST_FILE ${zq3_win_out}/ZQ3Downloader.manifest)
configure_file(${PROJECT_SOURCE_DIR}/res/windows/ZQ3Downloader.manifest ${ZQ3_MANIFEST_FILE} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/res/windows/ZQ3Downloader.rc.in ${zq3_win_out}/ZQ3Downloader.rc @ONLY)
target_sources(ZQ3Downloader PRIVATE ${zq3_win_out}/ZQ3Downloader.rc)
set_source_files_properties(${zq3_win_out}/ZQ3Downloader.rc PROPERTIES
  OBJECT_DEPENDS "${ZQ3_ICO_FILE};${ZQ3_MANIFEST_FILE}")
set_target_properties(ZQ3Downloader PROPERTIES WIN32_EXECUTABLE TRUE)

# The packages: the same guard as the Linux package keeps the demo deployment and
# the demo web host out of a Release package unless asked (cmake/PackageGuard.cmake).
option(ZQ3_ALLOW_DEMO_RELEASE
       "let a Release package embed the demo deployment or point at the demo web server" OFF)
include(cmake/DemoParts.cmake)
zq3_demo_parts(zq3_demo_parts)
if(zq3_demo_parts AND CMAKE_BUILD_TYPE STREQUAL "Release")
  set(CPACK_ZQ3_DEMO_PARTS "${zq3_demo_parts}")
  set(CPACK_ZQ3_BUILD_TYPE "${CMAKE_BUILD_TYPE}")
  set(CPACK_ZQ3_ALLOW_DEMO_RELEASE "${ZQ3_ALLOW_DEMO_RELEASE}")
  include(cmake/PackageGuard.cmake)
endif()

string(REPLACE ";" "|" zq3_demo_parts_arg "${zq3_demo_parts}")
# Packed again only when the program, the packing steps or the Windows libraries
# (their build stamps) changed: packing takes about a minute.
set(zq3_packages ${PROJECT_BINARY_DIR}/packages/ZQ3Downloader-${PROJECT_VERSION}-win64.zip
                 ${PROJECT_BINARY_DIR}/packages/ZQ3Downloader-${PROJECT_VERSION}-setup.exe)
file(GLOB zq3_prefix_stamps CONFIGURE_DEPENDS ${ZQ3_WINDOWS_PREFIX}/.stamps/*)
add_custom_command(OUTPUT ${zq3_packages}
  COMMAND ${CMAKE_COMMAND}
    -DZQ3_EXE=$<TARGET_FILE:ZQ3Downloader>
    -DZQ3_OUT=${PROJECT_BINARY_DIR}/packages
    -DZQ3_VERSION=${PROJECT_VERSION}
    -DZQ3_PREFIX=${ZQ3_WINDOWS_PREFIX}
    -DZQ3_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DZQ3_OBJDUMP=${CMAKE_OBJDUMP}
    -DZQ3_CXX=${CMAKE_CXX_COMPILER}
    -DZQ3_ICO=${ZQ3_ICO_FILE}
    "-DCPACK_ZQ3_DEMO_PARTS=${zq3_demo_parts_arg}"
    -DCPACK_ZQ3_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCPACK_ZQ3_ALLOW_DEMO_RELEASE=${ZQ3_ALLOW_DEMO_RELEASE}
    -P ${PROJECT_SOURCE_DIR}/cmake/WindowsBundle.cmake
  DEPENDS ZQ3Downloader ${PROJECT_SOURCE_DIR}/cmake/WindowsBundle.cmake
          ${PROJECT_SOURCE_DIR}/res/windows/installer.nsi ${zq3_prefix_stamps}
  COMMENT "Packing the portable zip and the installer"
  VERBATIM)
add_custom_target(zq3-packages DEPENDS ${zq3_packages})
