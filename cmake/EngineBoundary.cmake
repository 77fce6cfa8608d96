# The engine stays free of windows: zq3_engine links no Qt Gui or Widgets, and no
# engine source includes a window header (app/, dialogs/, controls/, Qt Gui or
# Widgets, or one of the platform headers that belong to the windows). A breach
# stops the configuration or the build with the file and the line.

get_target_property(_zq3_engine_links zq3_engine LINK_LIBRARIES)
get_target_property(_zq3_platform_links zq3_platform LINK_LIBRARIES)
foreach(_lib IN LISTS _zq3_engine_links _zq3_platform_links)
  if(_lib MATCHES "Widgets|Qt6::Gui|zq3_gui")
    message(FATAL_ERROR "the engine must not link ${_lib}")
  endif()
endforeach()

# Platform headers compiled into the window library may not be used by the engine.
get_target_property(_zq3_gui_sources zq3_gui SOURCES)
set(_zq3_gui_platform_headers "")
foreach(_src IN LISTS _zq3_gui_sources)
  if(_src MATCHES "/platform/([^/]+\\.h)$")
    list(APPEND _zq3_gui_platform_headers "platform/${CMAKE_MATCH_1}")
  endif()
endforeach()

get_target_property(_zq3_engine_sources zq3_engine SOURCES)
get_target_property(_zq3_platform_sources zq3_platform SOURCES)
set(_zq3_checked "")
foreach(_src IN LISTS _zq3_engine_sources)
  if(_src MATCHES "\\.(h|cpp)$")
    list(APPEND _zq3_checked ${_src})
  endif()
endforeach()
foreach(_src IN LISTS _zq3_platform_sources)
  if(_src MATCHES "\\.(h|cpp)$")
    list(APPEND _zq3_checked ${_src})
  endif()
endforeach()

set(_zq3_stamp ${PROJECT_BINARY_DIR}/engine_boundary.stamp)
add_custom_command(
  OUTPUT ${_zq3_stamp}
  COMMAND ${CMAKE_COMMAND} "-DFILES=${_zq3_checked}"
          "-DFORBIDDEN_HEADERS=${_zq3_gui_platform_headers}" "-DSTAMP=${_zq3_stamp}"
          -P ${PROJECT_SOURCE_DIR}/cmake/CheckEngineIncludes.cmake
  DEPENDS ${_zq3_checked} ${PROJECT_SOURCE_DIR}/cmake/CheckEngineIncludes.cmake
  COMMENT "Checking that the engine includes no window headers"
  VERBATIM)
add_custom_target(zq3_engine_boundary DEPENDS ${_zq3_stamp})
add_dependencies(zq3_engine zq3_engine_boundary)
