# zq3_add_test(NAME name SOURCES a.cpp ... [ENGINE] [LIBS lib ...] [LABELS l ...]
#              [TIMEOUT s] [ENV K=V ...] [WINE_SCRIPT script])
# Builds one test executable and registers it with CTest. It links the window
# library (and with it the engine), or with ENGINE the engine library alone.
# Every test runs in its own loopback-only network namespace (tools/netns-run),
# because any test may create a BitTorrent session, and on Qt's offscreen platform.
# The Windows build's tests run the same way under Wine (scripts/windows/wine-run,
# which gives each run its own Wine server inside the namespace). WINE_SCRIPT
# there is a shell script run around the test on the Linux side, for what a
# Windows program cannot start itself (a server): it gets the test's executable
# and its arguments, and runs them with `wine` (wine-run --sh).
set(ZQ3_NETNS_RUN ${PROJECT_SOURCE_DIR}/tools/netns-run)
if(WIN32)
  list(APPEND ZQ3_NETNS_RUN ${PROJECT_SOURCE_DIR}/scripts/windows/wine-run)
endif()
# No test reaches the machine's own D-Bus buses (its desktop's notifications, its
# sleep inhibitors); a test that needs a bus starts its own.
set(ZQ3_NO_DBUS "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zq3-no-bus;DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/zq3-no-bus")

function(zq3_add_test)
  cmake_parse_arguments(T "ENGINE" "NAME;TIMEOUT;WINE_SCRIPT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_ENGINE)
    target_link_libraries(${T_NAME} PRIVATE zq3_engine Qt6::Test ${T_LIBS})
  else()
    target_link_libraries(${T_NAME} PRIVATE zq3_gui Qt6::Test ${T_LIBS})
  endif()
  if(WIN32 AND T_WINE_SCRIPT)
    add_test(NAME ${T_NAME} COMMAND ${ZQ3_NETNS_RUN} --sh ${T_WINE_SCRIPT} $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${ZQ3_NETNS_RUN} $<TARGET_FILE:${T_NAME}>)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The user's data (the engine's resume records) goes to a folder of the test's
  # own in the build tree, never to the user's.
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ZQ3_NO_DBUS};ZQ3_SOURCE_DIR=${PROJECT_SOURCE_DIR};ZQ3_BINARY_DIR=${PROJECT_BINARY_DIR};XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.data;${T_ENV}")
endfunction()
