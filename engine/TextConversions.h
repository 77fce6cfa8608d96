#pragma once
#include <QString>
#include <string>

// User-interface text is UTF-16 (QString); the BitTorrent library takes and gives
// UTF-8; the settings file, the log file and peer texts use the locale's narrow
// character set. Each returns a new string; empty input gives an empty result.

std::string WideToUtf8(const QString& text);
QString Utf8ToWide(const std::string& text);
QString AnsiToWide(const std::string& text);  // characters it cannot decode: U+FFFD
std::string WideToAnsi(const QString& text);  // characters it cannot hold: '?'
