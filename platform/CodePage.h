#pragma once
#include <QString>
#include <string>

// Conversions between UTF-16 text and the narrow character set of the C
// library's current locale (LC_CTYPE, as set by setlocale). A character the
// narrow set cannot hold becomes '?'; a narrow byte sequence that is not valid
// in it becomes U+FFFD.
std::string LocaleFromWide(const QString& text);
QString LocaleToWide(const std::string& text);

// Takes the user's locale for the C library, at start: from then on the narrow
// character set is the user's (the active ANSI code page on Windows). Where no
// locale is configured on Linux the set would be plain ASCII, which cannot hold
// a Chinese folder name: UTF-8 stands in then, as for the rest of the desktop.
void UseUserLocale();
