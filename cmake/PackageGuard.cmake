# Keeps the demo's deployment and web host out of packages for players.
#
# CPack runs this before it builds the package (CPACK_PRE_BUILD_SCRIPTS, set in
# cmake/Packaging.cmake), with the values the configuration recorded:
#   CPACK_ZQ3_DEMO_PARTS          what of the demo the build uses (empty: nothing)
#   CPACK_ZQ3_BUILD_TYPE          CMAKE_BUILD_TYPE
#   CPACK_ZQ3_ALLOW_DEMO_RELEASE  ZQ3_ALLOW_DEMO_RELEASE
# A package made from the demo's parts gets a warning; a Release package stops
# unless it was allowed. Configuring a Release build includes this file too and
# warns at once of the refusal to come.
if(NOT CPACK_ZQ3_DEMO_PARTS)
  return()
endif()
list(JOIN CPACK_ZQ3_DEMO_PARTS " and " _zq3_parts)
set(_zq3_what
    "This package is built from ${_zq3_parts}: players would fetch the demo payload "
    "or notify a web server on their own machine. A publisher's package is configured "
    "with -DZQ3_DEPLOYMENT_DIR=<the publisher's five metainfo files> and "
    "-DZQ3_WEB_HOST=<the publisher's web server> (README: \"For publishers\").")
string(JOIN "" _zq3_what ${_zq3_what})
if(NOT CPACK_ZQ3_BUILD_TYPE STREQUAL "Release" OR CPACK_ZQ3_ALLOW_DEMO_RELEASE)
  message(WARNING "${_zq3_what}")
elseif(PROJECT_NAME)
  message(WARNING "${_zq3_what} The package target of this Release build refuses to build it "
                  "unless -DZQ3_ALLOW_DEMO_RELEASE=ON.")
else()
  message(FATAL_ERROR "${_zq3_what} A Release package is not built from them unless "
                      "-DZQ3_ALLOW_DEMO_RELEASE=ON.")
endif()
