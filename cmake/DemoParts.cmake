# zq3_demo_parts(out): what of the demo a package would carry, as sentences for
# the release guard (cmake/PackageGuard.cmake): the demo deployment (the metainfo
# files of res/deployment) and a web server on this machine. Empty for a
# publisher's own deployment and host.
function(zq3_demo_parts out)
  set(parts "")
  set(demo_deployment TRUE)
  foreach(id 1051 1052 1053 1054 1055)
    file(SHA256 "${ZQ3_DEPLOYMENT_DIR}/${id}.torrent" have)
    file(SHA256 "${PROJECT_SOURCE_DIR}/res/deployment/${id}.torrent" demo)
    if(NOT have STREQUAL demo)
      set(demo_deployment FALSE)
    endif()
  endforeach()
  if(demo_deployment)
    list(APPEND parts "the demo deployment (ZQ3_DEPLOYMENT_DIR=${ZQ3_DEPLOYMENT_DIR})")
  endif()
  zq3_web_host_is_loopback("${ZQ3_WEB_BASE_URL}" demo_host)
  if(demo_host)
    list(APPEND parts "the demo web server on this machine (ZQ3_WEB_HOST=${ZQ3_WEB_HOST})")
  endif()
  set(${out} "${parts}" PARENT_SCOPE)
endfunction()
