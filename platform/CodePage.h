#pragma once
#include <QString>
#include <string>

// Conversions between UTF-16 text and the narrow character set of the C
// library's current locale (LC_CTYPE, as set by setlocale). A character the
// narrow set cannot hold becomes '?'; a narrow byte sequence that is not valid
// in it becomes U+FFFD.
std::string LocaleFromWide(const QString& text);
QString LocaleToWide(const std::string& text);
