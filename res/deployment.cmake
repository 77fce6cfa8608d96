# The deployment: the five metainfo files embedded as TORRENT resources
# ":/torrent/1051" .. ":/torrent/1055".
#
# ZQ3_DEPLOYMENT_DIR names a folder holding exactly these files, named by their
# resource id:
#
#   1051.torrent  ZQ3_Full_Setup-1.bin  2,099,110,144 bytes
#   1052.torrent  ZQ3_Full_Setup-2.bin  2,100,000,000 bytes
#   1053.torrent  ZQ3_Full_Setup-3.bin  2,100,000,000 bytes
#   1054.torrent  ZQ3_Full_Setup-4.bin    899,160,773 bytes
#   1055.torrent  ZQ3_Full_Setup.exe          889,369 bytes
#
# Each must be a bencoded single-file metainfo file for the file on its line
# (its tracker, web seed, piece length and hashes are the publisher's choice).
# Configuring stops with an error for a folder whose files are missing, are not
# metainfo files, or name another file or size. The default, res/deployment, is
# the demo deployment made by tools/deploy (zq3-deploy metainfo --scale demo).
#
# Also runs as a script that only checks a folder:
#   cmake -DZQ3_DEPLOYMENT_DIR=DIR -P res/deployment.cmake

cmake_policy(VERSION 3.25)

set(_zq3_payload_names
    ZQ3_Full_Setup-1.bin ZQ3_Full_Setup-2.bin ZQ3_Full_Setup-3.bin ZQ3_Full_Setup-4.bin
    ZQ3_Full_Setup.exe)
set(_zq3_payload_sizes 2099110144 2100000000 2100000000 899160773 889369)
set(_zq3_payload_ids 1051 1052 1053 1054 1055)

# --- a small bencode reader over the file's bytes as lower-case hex (2 chars per byte)

# Reads the decimal digits at hex position pos up to the byte `stop_hex`;
# sets <out> to the number text and <out>_END to the position after `stop_hex`.
function(_zq3_bdigits hex pos stop_hex out)
  string(LENGTH "${hex}" len)
  set(digits "")
  while(TRUE)
    if(pos GREATER_EQUAL len)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    math(EXPR pos "${pos} + 2")
    if(byte STREQUAL stop_hex)
      break()
    elseif(byte MATCHES "^3([0-9])$" OR (byte STREQUAL "2d" AND digits STREQUAL ""))
      if(byte STREQUAL "2d")
        string(APPEND digits "-")
      else()
        string(APPEND digits "${CMAKE_MATCH_1}")
      endif()
    else()
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
  endwhile()
  set(${out} "${digits}" PARENT_SCOPE)
  set(${out}_END ${pos} PARENT_SCOPE)
endfunction()

# Skips the one value at pos; sets <out> to the position after it, or -1 if malformed.
function(_zq3_bskip hex pos out)
  string(LENGTH "${hex}" len)
  set(depth 0)
  while(TRUE)
    if(pos GREATER_EQUAL len)
      set(${out} -1 PARENT_SCOPE)
      return()
    endif()
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    if(byte STREQUAL "69")  # i<digits>e
      math(EXPR pos "${pos} + 2")
      _zq3_bdigits("${hex}" ${pos} "65" num)
      if(num STREQUAL "")
        set(${out} -1 PARENT_SCOPE)
        return()
      endif()
      set(pos ${num_END})
    elseif(byte MATCHES "^3[0-9]$")  # <length>:<bytes>
      _zq3_bdigits("${hex}" ${pos} "3a" num)
      if(num STREQUAL "")
        set(${out} -1 PARENT_SCOPE)
        return()
      endif()
      math(EXPR pos "${num_END} + 2 * ${num}")
    elseif(byte STREQUAL "6c" OR byte STREQUAL "64")  # l or d
      math(EXPR depth "${depth} + 1")
      math(EXPR pos "${pos} + 2")
    elseif(byte STREQUAL "65" AND depth GREATER 0)  # e
      math(EXPR depth "${depth} - 1")
      math(EXPR pos "${pos} + 2")
    else()
      set(${out} -1 PARENT_SCOPE)
      return()
    endif()
    if(depth EQUAL 0)
      break()
    endif()
  endwhile()
  if(pos GREATER len)
    set(pos -1)
  endif()
  set(${out} ${pos} PARENT_SCOPE)
endfunction()

# In the dictionary at pos, finds the value of `key`; sets <out> to its position or -1.
function(_zq3_bdict_find hex pos key out)
  set(${out} -1 PARENT_SCOPE)
  string(SUBSTRING "${hex}" ${pos} 2 byte)
  if(NOT byte STREQUAL "64")
    return()
  endif()
  string(HEX "${key}" key_hex)
  string(LENGTH "${hex}" len)
  math(EXPR pos "${pos} + 2")
  while(pos LESS len)
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    if(byte STREQUAL "65")
      return()
    endif()
    _zq3_bdigits("${hex}" ${pos} "3a" klen)
    if(klen STREQUAL "")
      return()
    endif()
    math(EXPR kchars "2 * ${klen}")
    string(SUBSTRING "${hex}" ${klen_END} ${kchars} this_key)
    math(EXPR pos "${klen_END} + ${kchars}")
    if(this_key STREQUAL key_hex)
      set(${out} ${pos} PARENT_SCOPE)
      return()
    endif()
    _zq3_bskip("${hex}" ${pos} pos)
    if(pos EQUAL -1)
      return()
    endif()
  endwhile()
endfunction()

# The string at pos as hex, or "" with <out>_OK FALSE.
function(_zq3_bstring_hex hex pos out)
  set(${out}_OK FALSE PARENT_SCOPE)
  _zq3_bdigits("${hex}" ${pos} "3a" slen)
  if(slen STREQUAL "" OR slen MATCHES "-")
    return()
  endif()
  math(EXPR chars "2 * ${slen}")
  string(SUBSTRING "${hex}" ${slen_END} ${chars} value)
  set(${out} "${value}" PARENT_SCOPE)
  set(${out}_OK TRUE PARENT_SCOPE)
endfunction()

# Printable form of hex bytes, for messages.
function(_zq3_hex_text hex out)
  set(text "")
  string(LENGTH "${hex}" len)
  set(pos 0)
  while(pos LESS len AND pos LESS 200)
    string(SUBSTRING "${hex}" ${pos} 2 byte)
    math(EXPR code "0x${byte}")
    if(code GREATER_EQUAL 32 AND code LESS 127)
      string(ASCII ${code} ch)
      string(APPEND text "${ch}")
    else()
      string(APPEND text "?")
    endif()
    math(EXPR pos "${pos} + 2")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Checks the five files of `dir`; sets <out> to an error message, or "" if all is well.
function(zq3_check_deployment dir out)
  foreach(i RANGE 4)
    list(GET _zq3_payload_ids ${i} id)
    list(GET _zq3_payload_names ${i} want_name)
    list(GET _zq3_payload_sizes ${i} want_size)
    set(file "${dir}/${id}.torrent")
    set(where "deployment file ${file} (resource ${id}, for ${want_name})")
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
      set(${out} "${where} is missing" PARENT_SCOPE)
      return()
    endif()
    file(READ "${file}" hex HEX)
    _zq3_bdict_find("${hex}" 0 "info" info)
    if(info EQUAL -1)
      set(${out} "${where} is not a bencoded metainfo file" PARENT_SCOPE)
      return()
    endif()
    _zq3_bdict_find("${hex}" ${info} "files" files)
    if(NOT files EQUAL -1)
      set(${out} "${where} describes several files; it must describe ${want_name} alone"
          PARENT_SCOPE)
      return()
    endif()
    _zq3_bdict_find("${hex}" ${info} "name" name_at)
    set(name_OK FALSE)
    if(NOT name_at EQUAL -1)
      _zq3_bstring_hex("${hex}" ${name_at} name)
    endif()
    string(HEX "${want_name}" want_name_hex)
    if(NOT name_OK OR NOT name STREQUAL want_name_hex)
      _zq3_hex_text("${name}" name_text)
      set(${out} "${where} names the file \"${name_text}\" instead of ${want_name}"
          PARENT_SCOPE)
      return()
    endif()
    _zq3_bdict_find("${hex}" ${info} "length" length_at)
    set(size "")
    if(NOT length_at EQUAL -1)
      string(SUBSTRING "${hex}" ${length_at} 2 byte)
      if(byte STREQUAL "69")
        math(EXPR length_at "${length_at} + 2")
        _zq3_bdigits("${hex}" ${length_at} "65" size)
      endif()
    endif()
    if(NOT size STREQUAL want_size)
      set(${out} "${where} gives ${want_name} a size of \"${size}\" bytes instead of ${want_size}"
          PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

if(NOT ZQ3_DEPLOYMENT_DIR)
  set(ZQ3_DEPLOYMENT_DIR "${CMAKE_CURRENT_LIST_DIR}/deployment")
endif()
zq3_check_deployment("${ZQ3_DEPLOYMENT_DIR}" _zq3_deployment_error)
if(_zq3_deployment_error)
  list(JOIN _zq3_payload_names ", " _zq3_names_text)
  message(FATAL_ERROR "ZQ3_DEPLOYMENT_DIR=${ZQ3_DEPLOYMENT_DIR} is not a usable deployment:\n"
                      "  ${_zq3_deployment_error}.\n"
                      "It must hold 1051.torrent .. 1055.torrent, single-file metainfo files "
                      "for ${_zq3_names_text} in this order (see res/deployment.cmake).")
endif()
if(CMAKE_SCRIPT_MODE_FILE)
  message(STATUS "${ZQ3_DEPLOYMENT_DIR}: the five metainfo files fit the payload")
  return()
endif()

set(_zq3_torrent_files "")
foreach(id IN LISTS _zq3_payload_ids)
  set(file "${ZQ3_DEPLOYMENT_DIR}/${id}.torrent")
  set_source_files_properties("${file}" PROPERTIES QT_RESOURCE_ALIAS "${id}")
  list(APPEND _zq3_torrent_files "${file}")
endforeach()
# Editing a deployment file re-runs the check.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_zq3_torrent_files})
qt_add_resources(zq3_engine "zq3_deployment" PREFIX "/torrent" BASE "${ZQ3_DEPLOYMENT_DIR}"
                 FILES ${_zq3_torrent_files})

# The deployment maker (tools/deploy): makes the demo deployment and the tiny
# deployments of the tests.
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/deploy ${PROJECT_BINARY_DIR}/tools/deploy)
