# The engine's tests that carry meaning on Windows, from the same sources, run
# under Wine (cmake/Zq3Testing.cmake puts scripts/windows/wine-run before each).
# Rows that only one system has say so in their names; the rest run on both.
zq3_add_test(NAME text_format SOURCES tst_text_format.cpp ENGINE LABELS unit)
zq3_add_test(NAME monitor_texts SOURCES tst_monitor_texts.cpp ENGINE LABELS unit)
zq3_add_test(NAME settings_file SOURCES SettingsFileTest.cpp ENGINE TIMEOUT 60)
zq3_add_test(NAME save_folder SOURCES tst_save_folder.cpp EngineTestAccess.h ENGINE TIMEOUT 120)
