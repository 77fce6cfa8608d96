# The engine's tests that carry meaning on Windows, from the same sources, run
# under Wine (cmake/Zq3Testing.cmake puts scripts/windows/wine-run before each).
# Rows that only one system has say so in their names; the rest run on both.
zq3_add_test(NAME text_format SOURCES tst_text_format.cpp ENGINE LABELS unit)
zq3_add_test(NAME monitor_texts SOURCES tst_monitor_texts.cpp ENGINE LABELS unit)
zq3_add_test(NAME settings_file SOURCES SettingsFileTest.cpp ENGINE TIMEOUT 60)
zq3_add_test(NAME save_folder SOURCES tst_save_folder.cpp EngineTestAccess.h ENGINE TIMEOUT 120)
zq3_add_test(NAME session_config SOURCES tst_session.cpp EngineTestAccess.h ENGINE
             LABELS session TIMEOUT 120)
# The payload set and the engine's own paths with the tiny deployment, made here
# by the deployment generator built for Windows.
zq3_add_test(NAME payload_set_and_folder SOURCES PayloadSetTest.cpp EngineTestAccess.h ENGINE
             LIBS zq3deploy TIMEOUT 120)
zq3_add_test(NAME payload_start_next_torrent SOURCES StartNextTorrentTest.cpp EngineTestAccess.h
             ENGINE TIMEOUT 60)
zq3_add_test(NAME move_download SOURCES tst_move_download.cpp EngineTestAccess.h ENGINE
             LIBS zq3deploy TIMEOUT 120 WINE_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/small_drive.sh)
zq3_add_test(NAME install_answer SOURCES tst_install_answer.cpp EngineTestAccess.h ENGINE
             LIBS zq3deploy TIMEOUT 120)
zq3_add_test(NAME start_request SOURCES tst_start_request.cpp EngineTestAccess.h ENGINE
             LIBS zq3deploy TIMEOUT 60)
zq3_add_test(NAME pause_at_start SOURCES tst_pause_at_start.cpp EngineTestAccess.h ENGINE
             LIBS zq3deploy TIMEOUT 120)
zq3_add_test(NAME session_transport SOURCES tst_transport.cpp ENGINE LIBS psapi LABELS session
             TIMEOUT 120)
zq3_add_test(NAME page_notifications SOURCES tst_open_url.cpp ENGINE LABELS notify TIMEOUT 120
             WINE_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/open_url_server.sh)
zq3_add_test(NAME move_journal SOURCES tst_move_journal.cpp ENGINE LABELS unit TIMEOUT 60)
zq3_add_test(NAME resume_record SOURCES tst_resume_record.cpp ENGINE LIBS zq3deploy LABELS unit
             TIMEOUT 60)
