#include "engine/InstallLog.h"

#include <cstdio>

void WriteLog(const std::string& line) {
    std::FILE* f = std::fopen(kInstallLogFileName, "ab");
    if (!f) return;
    std::fputs(line.c_str(), f);
    std::fputs("\r\n", f);
    std::fflush(f);
    std::fclose(f);
}
