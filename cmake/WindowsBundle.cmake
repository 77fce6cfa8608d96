# Builds the Windows packages from the built executable (cmake -P; the
# zq3-packages target of cmake/WindowsPackaging.cmake passes the values):
#   ZQ3_EXE         the executable
#   ZQ3_OUT         the folder for the packages
#   ZQ3_VERSION     the program's version
#   ZQ3_PREFIX      the Windows builds of Qt, libtorrent and OpenSSL
#   ZQ3_SOURCE_DIR  the source tree
#   ZQ3_OBJDUMP     MinGW's objdump, ZQ3_CXX its C++ compiler
#   ZQ3_ICO         the program's icon
#   CPACK_ZQ3_*     the release guard's values ("|" between demo parts)
#
# The portable zip holds the executable, every DLL it imports that is not the
# system's own (and, recursively, theirs), the Qt plugins Qt loads by name, Qt's
# Chinese catalogue and qt.conf; nothing else. The installer installs the same.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" CPACK_ZQ3_DEMO_PARTS "${CPACK_ZQ3_DEMO_PARTS}")
include(${ZQ3_SOURCE_DIR}/cmake/PackageGuard.cmake)

# Where the DLLs of the build come from; a DLL found in none of them is the
# system's (KERNEL32, USER32, WS2_32, ...).
set(search_dirs "${ZQ3_PREFIX}/bin" "${ZQ3_PREFIX}/lib")
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll)
  execute_process(COMMAND ${ZQ3_CXX} -print-file-name=${runtime} OUTPUT_VARIABLE found
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${found}")
    get_filename_component(dir "${found}" DIRECTORY)
    list(APPEND search_dirs "${dir}")
  endif()
endforeach()
list(APPEND search_dirs /usr/x86_64-w64-mingw32/lib /usr/x86_64-w64-mingw32/bin)
list(REMOVE_DUPLICATES search_dirs)

# The plugins Qt loads by name at run time, so no import names them: the Windows
# platform (required), the native style, the picture formats the web panel shows
# beyond the built-in PNG and BMP (GIF, JPEG), and Schannel for https.
set(qt_plugins
  platforms/qwindows.dll
  styles/qwindowsvistastyle.dll
  imageformats/qgif.dll
  imageformats/qjpeg.dll
  tls/qschannelbackend.dll)

set(stage "${ZQ3_OUT}/ZQ3Downloader")
file(REMOVE_RECURSE "${ZQ3_OUT}")
file(MAKE_DIRECTORY "${stage}")

set(seen_dlls "")
set(system_dlls "")
function(find_dll name result)
  foreach(dir IN LISTS search_dirs)
    file(GLOB candidates "${dir}/*.dll" "${dir}/*.DLL")
    foreach(candidate IN LISTS candidates)
      get_filename_component(base "${candidate}" NAME)
      string(TOLOWER "${base}" base_lower)
      string(TOLOWER "${name}" name_lower)
      if(base_lower STREQUAL name_lower)
        set(${result} "${candidate}" PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${result} "" PARENT_SCOPE)
endfunction()

# Copies the DLLs that `file` imports into the stage, and theirs.
function(take_imports file)
  execute_process(COMMAND ${ZQ3_OBJDUMP} -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump could not read ${file}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  foreach(line IN LISTS imports)
    string(REGEX REPLACE "DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" key)
    if(key IN_LIST seen_dlls OR key IN_LIST system_dlls)
      continue()
    endif()
    find_dll("${name}" path)
    if(path)
      list(APPEND seen_dlls "${key}")
      file(COPY "${path}" DESTINATION "${stage}")
      take_imports("${path}")  # updates seen_dlls and system_dlls here
    else()
      list(APPEND system_dlls "${key}")
    endif()
  endforeach()
  set(seen_dlls "${seen_dlls}" PARENT_SCOPE)
  set(system_dlls "${system_dlls}" PARENT_SCOPE)
endfunction()

file(COPY "${ZQ3_EXE}" DESTINATION "${stage}")
take_imports("${ZQ3_EXE}")
foreach(plugin IN LISTS qt_plugins)
  set(from "${ZQ3_PREFIX}/plugins/${plugin}")
  if(NOT EXISTS "${from}")
    message(FATAL_ERROR "Qt plugin ${plugin} is missing from ${ZQ3_PREFIX}/plugins")
  endif()
  get_filename_component(sub "${plugin}" DIRECTORY)
  file(COPY "${from}" DESTINATION "${stage}/plugins/${sub}")
  take_imports("${from}")
endforeach()

# Qt's own Chinese texts (standard buttons, the folder browser): the
# distribution's catalogue of the same Qt version.
set(catalogue /usr/share/qt6/translations/qtbase_zh_CN.qm)
if(NOT EXISTS "${catalogue}")
  message(FATAL_ERROR "${catalogue} is missing (Debian package qt6-translations-l10n)")
endif()
file(COPY "${catalogue}" DESTINATION "${stage}/translations")
file(WRITE "${stage}/qt.conf" "[Paths]\r\nPlugins = plugins\r\nTranslations = translations\r\n")

# Shrinks what is not debugged on a player's machine.
find_program(strip_tool x86_64-w64-mingw32-strip REQUIRED)
file(GLOB_RECURSE binaries "${stage}/*.exe" "${stage}/*.dll")
execute_process(COMMAND ${strip_tool} --strip-unneeded ${binaries} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "strip failed")
endif()

list(SORT seen_dlls)
list(SORT system_dlls)
list(JOIN seen_dlls ", " seen_text)
list(JOIN system_dlls ", " system_text)
message(STATUS "DLLs taken: ${seen_text}")
message(STATUS "system DLLs (not packed): ${system_text}")

# The portable zip: one folder, ZQ3Downloader/.
set(zip_name "ZQ3Downloader-${ZQ3_VERSION}-win64.zip")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${zip_name}" --format=zip ZQ3Downloader
                WORKING_DIRECTORY "${ZQ3_OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the zip could not be made")
endif()

# The installer: the files of the stage, named one by one for the uninstaller,
# which removes exactly what was installed (the settings file and the log that
# the program writes beside itself stay).
file(GLOB_RECURSE staged RELATIVE "${stage}" "${stage}/*")
list(SORT staged)
set(install_lines "")
set(uninstall_lines "")
set(dirs "")
foreach(rel IN LISTS staged)
  get_filename_component(sub "${rel}" DIRECTORY)
  string(REPLACE "/" "\\" sub_win "${sub}")
  string(REPLACE "/" "\\" rel_win "${rel}")
  if(sub)
    string(APPEND install_lines "  SetOutPath \"$INSTDIR\\${sub_win}\"\n")
    list(APPEND dirs "${sub_win}")
  else()
    string(APPEND install_lines "  SetOutPath \"$INSTDIR\"\n")
  endif()
  string(APPEND install_lines "  File \"${stage}/${rel}\"\n")
  string(APPEND uninstall_lines "  Delete \"$INSTDIR\\${rel_win}\"\n")
endforeach()
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)  # inner folders first
foreach(dir IN LISTS dirs)
  string(APPEND uninstall_lines "  RMDir \"$INSTDIR\\${dir}\"\n")
endforeach()
file(WRITE "${ZQ3_OUT}/installer-files.nsh" "!macro InstallFiles\n${install_lines}!macroend\n"
                                             "!macro UninstallFiles\n${uninstall_lines}!macroend\n")
set(setup_name "ZQ3Downloader-${ZQ3_VERSION}-setup.exe")
find_program(makensis makensis REQUIRED)
execute_process(
  COMMAND ${makensis} -V2 -INPUTCHARSET UTF8
    "-DVERSION=${ZQ3_VERSION}" "-DOUTFILE=${ZQ3_OUT}/${setup_name}"
    "-DFILES=${ZQ3_OUT}/installer-files.nsh" "-DICON=${ZQ3_ICO}"
    "${ZQ3_SOURCE_DIR}/res/windows/installer.nsi"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "makensis failed")
endif()

file(SIZE "${ZQ3_OUT}/${zip_name}" zip_size)
file(SIZE "${ZQ3_OUT}/${setup_name}" setup_size)
math(EXPR zip_kib "${zip_size} / 1024")
math(EXPR setup_kib "${setup_size} / 1024")
message(STATUS "portable zip: ${ZQ3_OUT}/${zip_name} (${zip_kib} KiB)")
message(STATUS "installer:    ${ZQ3_OUT}/${setup_name} (${setup_kib} KiB)")
