// Engine side of CDownloaderDlg: the remembered save folder in the settings file.
#include <cstdio>

#include "app/DownloaderDlg.h"
#include "engine/IniReader.h"
#include "engine/TextConversions.h"

void CDownloaderDlg::LoadLastSavePath() {
    const CIniReader reader;
    m_strSavePath = AnsiToWide(reader.ReadLastSavePath());
}

void CDownloaderDlg::SaveLastSavePath() {
    const std::string strFolder = WideToAnsi(m_strSavePath);
    // The file is replaced by exactly two CR LF lines. A file that cannot be
    // opened for writing (read-only) is left as it is.
    std::FILE* pFile = std::fopen(kSettingsFileName, "wb");
    if (!pFile) return;
    std::fprintf(pFile, "%s\r\n%s=%s\r\n", kSettingsSection, kLastSavePathKey, strFolder.c_str());
    std::fclose(pFile);
}
