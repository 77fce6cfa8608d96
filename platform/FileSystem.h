#pragma once
#include <QChar>
#include <QString>
#include <QStringList>

// The file system as the save-folder checks see it: path syntax, what stands at
// a path, and the few probes that show whether a folder takes the download. One
// implementation per system; paths use the system's own separators.

// The separator of the system's paths: '/', or '\' on Windows.
QChar NativeSeparator();

// The path with the system's separators (on Windows '/' is taken as '\').
QString NativePath(const QString& strPath);

// The folder itself ends with one separator where the system has one: "/", "C:\"
// and "\\server\share\" are roots.
bool IsRootFolder(const QString& strFolder);

// The folders from the root down to the folder, each without a trailing
// separator except a root: "/", "/a", "/a/b"; "C:\", "C:\a", "C:\a\b". Empty when
// the path is not absolute.
QStringList FolderChain(const QString& strFolder);

// Each name of the folder fits the system's limit for one name, and the file
// name in the folder fits its limit for a whole path.
bool PathFits(const QString& strFolder, const QString& strFileName);

// What an operation met, in the terms the folder checks report.
enum class FsStatus { Ok, NotFound, NoPermission, ReadOnly, NotAFolder, NameTooLong, Other };

// What stands at a path: nothing, a folder, a regular file, a link (symbolic link,
// junction, or another reparse point that stands for another entry, see
// ReparsePoint.h; only when links are not followed), or anything else (FIFO,
// socket, device). A cloud, compressed or deduplicated file is a file.
enum class EntryType { None, Folder, File, Link, Other };
struct PathEntry {
    FsStatus status = FsStatus::Ok;  // NotFound with EntryType::None when nothing is there
    EntryType type = EntryType::None;
};
PathEntry LookAtPath(const QString& strPath, bool bFollowLinks);

// Makes one folder (its parent exists); an existing folder counts as made.
FsStatus MakeOneFolder(const QString& strFolder);
// Removes an empty folder; what cannot be removed stays.
void RemoveEmptyFolder(const QString& strFolder);

// Creates a new file in the folder and removes it again: the one sure test of
// writing there.
FsStatus ProbeCreateFile(const QString& strFolder);

// An existing regular file may be opened for writing by this process (it is not
// changed); a missing file counts as Ok.
FsStatus ProbeWriteFile(const QString& strFile);

// The bytes the regular file at path holds on the disk (its allocated size, for
// a file written in parts), or -1 when there is no regular file.
long long StoredBytes(const QString& strFile);
