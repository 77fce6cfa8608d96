#include "engine/InstallLog.h"

#include "engine/AppFiles.h"
#include "platform/SafeFiles.h"

void WriteLog(const std::string& line) {
    // Never through a link, and only to a regular file: appending to a link
    // someone planted would write into the file it points at.
    (void)AppendToFile(AppFilePath(EAppFile::InstallLog, true), line + "\r\n");
}
