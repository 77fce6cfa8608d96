/*
 * Converts text between QString and narrow strings, UTF-8 through Qt and the locale's character
 * set through LocaleToWide and LocaleFromWide.
 */
#include "engine/TextConversions.h"

#include "platform/CodePage.h"

std::string WideToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

QString Utf8ToWide(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString AnsiToWide(const std::string& text) { return LocaleToWide(text); }

std::string WideToAnsi(const QString& text) { return LocaleFromWide(text); }
