#pragma once
// The narrow character set of the program's own files (the settings file, the
// install log) in the tests: UTF-8 on Linux, set here whatever the machine's
// locale is; on Windows the active ANSI code page, which a program does not
// choose (936, GBK, under wine-run). True when it is in place.
#include <clocale>

inline bool UseTestLocale() {
#ifdef _WIN32
    return true;
#else
    return std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
#endif
}
