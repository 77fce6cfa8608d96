#include "engine/SettingsFile.h"

#include <cstdio>

#include "engine/IniReader.h"
#include "engine/TextConversions.h"

QString ReadLastSavePath() {
    const CIniReader reader;
    return AnsiToWide(reader.ReadLastSavePath());
}

void WriteLastSavePath(const QString& strFolder) {
    const std::string strNarrow = WideToAnsi(strFolder);
    std::FILE* pFile = std::fopen(kSettingsFileName, "wb");
    if (!pFile) return;
    std::fprintf(pFile, "%s\r\n%s=%s\r\n", kSettingsSection, kLastSavePathKey, strNarrow.c_str());
    std::fclose(pFile);
}
