#pragma once
#include <QString>
#include <utility>
#include <vector>

// A confirmed save folder ends with exactly one '/'; the root stays "/".
void EndWithSlash(QString& strPath);

// What keeps a folder from taking the download.
enum class FolderProblem {
    None,
    NotAFolder,    // the path, or a part of it, is a file
    NoPermission,  // the folder cannot be made or written by this user
    ReadOnly,      // the disk holding it is read-only
    NameTooLong,   // a name or the whole path is over the system's limits
    CannotCreate,  // any other failure to make or write it
};

// The payload's files as the folder should hold them: name and size.
using PayloadFiles = std::vector<std::pair<QString, long long>>;

// Makes the folder when it is missing and checks that the payload's files can be
// written in it: the folder and every part of its path are folders, the names fit
// the system's limits, a file can be created in it, and the payload files already
// there are files this user may write.
FolderProblem PrepareSaveFolder(const QString& strFolder, const PayloadFiles& files);

// The message for an unusable folder: the folder, the cause, what to do.
QString FolderProblemText(FolderProblem problem, const QString& strFolder);

// Bytes of the payload the folder does not hold yet: each file's size minus the
// data already stored for it (what is allocated, for a file written in parts).
long long MissingBytes(const QString& strFolder, const PayloadFiles& files);
