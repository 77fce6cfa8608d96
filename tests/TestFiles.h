#pragma once
// Whole-file reads and writes for the tests, and links.
#ifdef _WIN32
#include <windows.h>
#endif

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

// The file's bytes; empty when it cannot be read.
inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates or replaces the file; true when every byte was written.
inline bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Makes a symbolic link at `link` to `target`, which need not exist: QFile::link
// on Linux; CreateSymbolicLinkW on Windows, where QFile::link makes a shortcut.
// False when none was made.
inline bool MakeSymLink(const QString& target, const QString& link) {
#ifdef _WIN32
    const QString from = QDir::toNativeSeparators(link), to = QDir::toNativeSeparators(target);
    const auto wide = [](const QString& s) { return reinterpret_cast<LPCWSTR>(s.utf16()); };
    CreateSymbolicLinkW(wide(from), wide(to), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Success is not taken on its word: Wine 8 reports it and makes nothing.
    const DWORD dwAttributes = GetFileAttributesW(wide(from));
    return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    return QFile::link(target, link);
#endif
}

// Why a test that needs a symbolic link is skipped where none can be made.
inline constexpr char kNoSymLinks[] =
    "no symbolic link can be made here (Wine 8's CreateSymbolicLinkW reports success, makes none)";
