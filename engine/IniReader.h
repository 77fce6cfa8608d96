#pragma once
#include <string>
#include <vector>

// Name of the settings file, opened by its bare name in the current directory.
inline constexpr char kSettingsFileName[] = "ZQ3Downloader.ini";
inline constexpr char kSettingsSection[] = "[DOWNLOADER]";
inline constexpr char kLastSavePathKey[] = "LAST_SAVE_PATH";

// Reads the settings file once, at construction, into cleaned lines. A missing,
// unreadable or read-only file gives no lines; nothing is reported.
class CIniReader {
public:
    explicit CIniReader(const char* pszFileName = kSettingsFileName);

    // The remembered folder as narrow text in the locale's character set, or empty.
    std::string ReadLastSavePath() const;

    std::vector<std::string> m_vecLines;
};
