# The publisher's web server: from the ZQ3_WEB_HOST setting to the base URL that
# the program puts the page paths after (the links page and the two notification
# pages).
#
#   host[:port]           http://host[:port]    plain HTTP
#   http://host[:port]    http://host[:port]
#   https://host[:port]   https://host[:port]   certificates checked against the system's store
#
# host is a DNS name, an IPv4 address or an IPv6 address in brackets; port is
# 1..65535. Scheme and host are written in lower case and one trailing slash is
# dropped. A path, a query, user info or another scheme is refused: the paths of
# the pages are fixed.
#
# Runs as a script too, printing the base URL of one value:
#   cmake -DZQ3_WEB_HOST=VALUE -P cmake/WebHost.cmake

# zq3_web_base_url(VALUE OUT_URL OUT_ERROR): OUT_URL is the base URL, or "" with
# OUT_ERROR saying what is wrong.
function(zq3_web_base_url value out_url out_error)
  set(${out_url} "" PARENT_SCOPE)
  set(form "host[:port], http://host[:port] or https://host[:port]")
  set(scheme http)
  set(rest "${value}")
  if(value MATCHES "^([A-Za-z][A-Za-z0-9+.-]*)://(.*)$")
    string(TOLOWER "${CMAKE_MATCH_1}" scheme)
    set(rest "${CMAKE_MATCH_2}")
    if(NOT scheme MATCHES "^https?$")
      set(${out_error} "the scheme \"${scheme}\" is neither http nor https" PARENT_SCOPE)
      return()
    endif()
  endif()
  string(REGEX REPLACE "/$" "" rest "${rest}")
  set(host "")
  set(port "")
  if(rest MATCHES "^(\\[[0-9A-Fa-f:.]+\\])(:([0-9]+))?$")
    set(host "${CMAKE_MATCH_1}")
    set(port "${CMAKE_MATCH_3}")
  elseif(rest MATCHES "^([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?)(:([0-9]+))?$")
    set(host "${CMAKE_MATCH_1}")
    set(port "${CMAKE_MATCH_4}")
  endif()
  if(host STREQUAL "" OR host MATCHES "\\.\\.|\\.-|-\\.")
    set(${out_error} "\"${value}\" is not of the form ${form} (the page paths are fixed)"
        PARENT_SCOPE)
    return()
  endif()
  string(TOLOWER "${host}" host)
  set(url "${scheme}://${host}")
  if(NOT port STREQUAL "")
    string(LENGTH "${port}" digits)
    if(digits GREATER 5)
      set(port 99999)
    endif()
    math(EXPR port "${port}")  # drops leading zeros
    if(port LESS 1 OR port GREATER 65535)
      set(${out_error} "the port of \"${value}\" is not between 1 and 65535" PARENT_SCOPE)
      return()
    endif()
    string(APPEND url ":${port}")
  endif()
  set(${out_url} "${url}" PARENT_SCOPE)
  set(${out_error} "" PARENT_SCOPE)
endfunction()

# zq3_web_host_is_loopback(BASE_URL OUT): TRUE when the base URL names this machine
# (localhost, 127.0.0.0/8 or [::1]), as the demo's web server does.
function(zq3_web_host_is_loopback base_url out)
  set(${out} FALSE PARENT_SCOPE)
  if(base_url MATCHES "^https?://(localhost|127\\.[0-9.]+|\\[::1\\])(:[0-9]+)?$")
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  zq3_web_base_url("${ZQ3_WEB_HOST}" url error)
  if(error)
    message(FATAL_ERROR "ZQ3_WEB_HOST: ${error}")
  endif()
  message("${url}")
endif()
