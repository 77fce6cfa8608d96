#pragma once
#include <QString>
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

// Name of the settings file; engine/AppFiles.h says in which folder it lies.
inline constexpr char kSettingsFileName[] = "ZQ3Downloader.ini";
inline constexpr char kSettingsSection[] = "[DOWNLOADER]";
inline constexpr char kLastSavePathKey[] = "LAST_SAVE_PATH";
// Bounds of what is read: the whole file, and one line (a folder path fits).
inline constexpr std::size_t kMaxSettingsFileBytes = 64 * 1024;
inline constexpr std::size_t kMaxSettingsLineBytes = 4096 + 32;

// Reads the settings file once, at construction, into cleaned lines. A missing,
// unreadable or read-only file gives no lines, and so does anything but a
// regular file (a link, a FIFO, a device); nothing is reported. Lines longer
// than kMaxSettingsLineBytes are passed over, and reading stops after
// kMaxSettingsFileBytes.
class CIniReader {
public:
    // The program's settings file (AppFilePath).
    CIniReader();
    explicit CIniReader(const QString& strFileName);
    // The same from text already open (tests and the fuzzer feed it this way).
    explicit CIniReader(std::istream& in);

    // The remembered folder as narrow text in the locale's character set, or empty.
    std::string ReadLastSavePath() const;

    std::vector<std::string> m_vecLines;

private:
    void ReadLines(std::string data);
};
