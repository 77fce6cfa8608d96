#include "engine/IniReader.h"

#include <cstring>
#include <utility>

#include "engine/AppFiles.h"
#include "platform/SafeFiles.h"

namespace {

// White space as the "C" locale classifies it.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

CIniReader::CIniReader() : CIniReader(AppFilePath(EAppFile::Settings, false)) {}

CIniReader::CIniReader(const QString& strFileName) {
    // Only a regular file this process may also write is read: a read-only file
    // counts as missing, and a link, a FIFO or a device is never opened.
    if (auto data = ReadRegularFile(strFileName, kMaxSettingsFileBytes, true)) ReadLines(std::move(*data));
}

CIniReader::CIniReader(std::istream& in) {
    std::string data(kMaxSettingsFileBytes + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    ReadLines(std::move(data));
}

// A settings file is two short lines: of a file longer than kMaxSettingsFileBytes
// only the lines complete within them are taken, and a line too long to hold a
// folder is passed over, so a damaged file costs nothing.
void CIniReader::ReadLines(std::string data) {
    if (data.size() > kMaxSettingsFileBytes) data.resize(data.rfind('\n', kMaxSettingsFileBytes) + 1);
    std::size_t nStart = 0;
    while (nStart < data.size()) {
        std::size_t nEnd = data.find('\n', nStart);
        if (nEnd == std::string::npos) nEnd = data.size();
        std::string line = data.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        if (line.empty() || line.size() > kMaxSettingsLineBytes) continue;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        std::size_t nFirst = 0;
        while (nFirst < line.size() && IsSpace(line[nFirst])) ++nFirst;
        std::size_t nLast = line.size();
        while (nLast > nFirst && IsSpace(line[nLast - 1])) --nLast;
        m_vecLines.push_back(line.substr(nFirst, nLast - nFirst));
    }
}

std::string CIniReader::ReadLastSavePath() const {
    const std::size_t nKey = std::strlen(kLastSavePathKey);
    bool bInSection = false;
    for (const std::string& line : m_vecLines) {
        if (line.empty()) continue;
        if (line == kSettingsSection) {
            bInSection = true;
            continue;
        }
        if (!bInSection) continue;
        if (line[0] == '[') break;
        if (line.size() <= nKey) continue;
        bool bKey = true;
        for (std::size_t i = 0; i < nKey && bKey; ++i) bKey = AsciiUpper(line[i]) == kLastSavePathKey[i];
        // The character after the key (normally '=') is skipped whatever it is.
        if (bKey) return line.substr(nKey + 1);
    }
    return {};
}
