#include "engine/SettingsFile.h"

#include "engine/AppFiles.h"
#include "engine/IniReader.h"
#include "engine/TextConversions.h"
#include "platform/FileSystem.h"
#include "platform/SafeFiles.h"

namespace {

bool IsControlCharacter(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// The folder as the file holds it, and the narrow text that holds it.
bool IsFolderToRemember(const QString& strFolder, const std::string& strNarrow) {
    if (FolderChain(strFolder).isEmpty()) return false;  // not absolute
    for (const QChar c : strFolder)
        if (IsControlCharacter(c)) return false;
    // Spelled exactly in the locale's character set both ways: a folder in another
    // encoding, or one with characters the set cannot hold, would come back as a
    // different folder.
    return WideToAnsi(strFolder) == strNarrow && AnsiToWide(strNarrow) == strFolder;
}

}  // namespace

QString RememberedFolder(const std::string& strNarrow) {
    const QString strFolder = AnsiToWide(strNarrow);
    return IsFolderToRemember(strFolder, strNarrow) ? strFolder : QString();
}

QString ReadLastSavePath() {
    const CIniReader reader;
    return RememberedFolder(reader.ReadLastSavePath());
}

EFolderEntry WriteLastSavePath(const QString& strFolder) {
    std::string strNarrow = WideToAnsi(strFolder);
    const bool bRemember = IsFolderToRemember(strFolder, strNarrow);
    if (!bRemember) strNarrow.clear();
    const std::string data =
        std::string(kSettingsSection) + "\r\n" + kLastSavePathKey + "=" + strNarrow + "\r\n";
    if (!ReplaceFileAtomically(AppFilePath(EAppFile::Settings, true), data)) return EFolderEntry::Unwritten;
    return bRemember ? EFolderEntry::Remembered : EFolderEntry::Emptied;
}
