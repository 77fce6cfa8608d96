#include "engine/InstallLog.h"

#include <cstdio>

#include "engine/AppFiles.h"

void WriteLog(const std::string& line) {
    std::FILE* f = std::fopen(AppFilePath(EAppFile::InstallLog, true).c_str(), "ab");
    if (!f) return;
    std::fputs(line.c_str(), f);
    std::fputs("\r\n", f);
    std::fflush(f);
    std::fclose(f);
}
