#include "platform/CodePage.h"

#include <windows.h>

#include <climits>
#include <clocale>

// The active ANSI code page (CP_ACP). What the code page cannot hold becomes the
// system's default character ('?'), as every narrow Windows call does.

std::string LocaleFromWide(const QString& text) {
    if (text.isEmpty() || text.size() > INT_MAX) return std::string();
    const auto* src = reinterpret_cast<const wchar_t*>(text.utf16());
    const int nSrc = static_cast<int>(text.size());
    const int nOut = WideCharToMultiByte(CP_ACP, 0, src, nSrc, nullptr, 0, nullptr, nullptr);
    if (nOut <= 0) return std::string();
    std::string out(static_cast<std::size_t>(nOut), '\0');
    WideCharToMultiByte(CP_ACP, 0, src, nSrc, out.data(), nOut, nullptr, nullptr);
    return out;
}

namespace {

// Appends the wide form of n bytes to out; false when the bytes are not text of
// the code page (with MB_ERR_INVALID_CHARS).
bool AppendWide(const char* p, int n, DWORD dwFlags, QString& out) {
    const int nOut = MultiByteToWideChar(CP_ACP, dwFlags, p, n, nullptr, 0);
    if (nOut <= 0) return false;
    const qsizetype nAt = out.size();
    out.resize(nAt + nOut);
    MultiByteToWideChar(CP_ACP, dwFlags, p, n, reinterpret_cast<wchar_t*>(out.data() + nAt), nOut);
    return true;
}

}  // namespace

// A byte sequence the code page does not define becomes U+FFFD, one per byte
// skipped, as on Linux. Left to MultiByteToWideChar, a double-byte code page
// (936) gives its default character '?' instead, which reads as a real question
// mark, and a lead byte swallows the byte after it even when that is no trail
// byte ("a\x81 z" became "a?z"): so an invalid text is decoded a character at a time.
QString LocaleToWide(const std::string& text) {
    if (text.empty() || text.size() > INT_MAX) return QString();
    QString out;
    if (AppendWide(text.data(), static_cast<int>(text.size()), MB_ERR_INVALID_CHARS, out)) return out;
    CPINFO info{};
    if (!GetCPInfo(CP_ACP, &info) || info.MaxCharSize != 2) {
        // A single-byte code page, or UTF-8 (which gives U+FFFD itself).
        AppendWide(text.data(), static_cast<int>(text.size()), 0, out);
        return out;
    }
    out.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size();) {
        const int n = IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(text[i])) && i + 1 < text.size() ? 2 : 1;
        if (AppendWide(text.data() + i, n, MB_ERR_INVALID_CHARS, out)) {
            i += static_cast<std::size_t>(n);
        } else {
            out += QChar(0xFFFD);
            ++i;
        }
    }
    return out;
}

void UseUserLocale() { std::setlocale(LC_ALL, ""); }
