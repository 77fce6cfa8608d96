#include "platform/CodePage.h"

#include <windows.h>

#include <climits>
#include <clocale>

// The active ANSI code page (CP_ACP, flags 0): what the code page cannot hold
// becomes the system's default character, as every narrow Windows call does.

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

QString LocaleToWide(const std::string& text) {
    if (text.empty() || text.size() > INT_MAX) return QString();
    const int nSrc = static_cast<int>(text.size());
    const int nOut = MultiByteToWideChar(CP_ACP, 0, text.data(), nSrc, nullptr, 0);
    if (nOut <= 0) return QString();
    QString out(nOut, Qt::Uninitialized);
    MultiByteToWideChar(CP_ACP, 0, text.data(), nSrc, reinterpret_cast<wchar_t*>(out.data()), nOut);
    return out;
}

void UseUserLocale() { std::setlocale(LC_ALL, ""); }
