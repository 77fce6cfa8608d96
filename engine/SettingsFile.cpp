#include "engine/SettingsFile.h"

#include <cstdio>

#include "engine/AppFiles.h"
#include "engine/IniReader.h"
#include "engine/TextConversions.h"

QString ReadLastSavePath() {
    const CIniReader reader;
    const std::string strNarrow = reader.ReadLastSavePath();
    // Only a folder the locale's character set spells exactly is remembered: one
    // written in another encoding would come back as a different folder.
    const QString strFolder = AnsiToWide(strNarrow);
    if (WideToAnsi(strFolder) != strNarrow) return QString();
    return strFolder;
}

void WriteLastSavePath(const QString& strFolder) {
    const std::string strNarrow = WideToAnsi(strFolder);
    std::FILE* pFile = std::fopen(AppFilePath(EAppFile::Settings, true).c_str(), "wb");
    if (!pFile) return;
    std::fprintf(pFile, "%s\r\n%s=%s\r\n", kSettingsSection, kLastSavePathKey, strNarrow.c_str());
    std::fclose(pFile);
}
