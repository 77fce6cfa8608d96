#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include <QString>

// The program's own small files (the settings file, the install log), which may
// lie in a folder other users can write (the current directory). None of these
// follows a link at the file's own name, opens anything but a regular file, or
// waits on a FIFO or a device. Paths are handed to the system in its own form
// (wide on Windows, the file system's bytes elsewhere), so that any name the
// file system holds can be reached.

// The first nMaxBytes + 1 bytes of the regular file at path (the caller sees
// from the size whether there was more). With bMustBeWritable a file this
// process may not write counts as missing. nullopt when the file is missing, is
// a link, is not a regular file or cannot be read.
std::optional<std::string> ReadRegularFile(const QString& strPath, std::size_t nMaxBytes, bool bMustBeWritable);

// Replaces the file at path with data, atomically: the data goes to a new file
// beside it, is flushed to the disk and then renamed over the old one, so that
// an interruption at any point (a kill, a full disk, a file-size limit) leaves
// either the old file or the new one, whole. The new file keeps the old one's
// permission bits (a new file is 0600). Nothing is written when the old file
// is a link, is not a regular file, or may not be written by this process.
// Temporary files that an interrupted writer left behind are removed.
// Returns true when the file now holds data.
bool ReplaceFileAtomically(const QString& strPath, const std::string& data);

// Appends data to the regular file at path in one write, creating the file when
// it is missing. Returns true when all of data was appended.
bool AppendToFile(const QString& strPath, const std::string& data);

// Writes what the system holds of the regular file at path out to the disk and
// waits until it is there (opened read-only, without following a link at its
// name). Returns true when the file is on the disk.
bool FlushFileToDisk(const QString& strPath);

// Writes the folder's names out to the disk and waits until they are there: a
// file made, renamed or removed in it is made, renamed or removed for good
// (the file's own flush does not do that on every system). Returns true when
// the names are on the disk.
bool FlushFolderToDisk(const QString& strFolder);
