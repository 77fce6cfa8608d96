#pragma once
#include <QString>
#include <utility>
#include <vector>

// A confirmed save folder ends with exactly one separator, the system's own
// ('/', or '\' on Windows); a root ("/", "C:\") stays as it is.
void EndWithSlash(QString& strPath);

// What keeps a folder from taking the download.
enum class FolderProblem {
    None,
    Missing,            // a remembered folder (or a part of its path) is not there
    NotAFolder,         // the path, or a part of it, is a file
    NoPermission,       // the folder cannot be made or written by this user
    ReadOnly,           // the disk holding it is read-only
    NameTooLong,        // a name or the whole path is over the system's limits
    CannotCreate,       // any other failure to make or write it
    PayloadIsLink,      // a payload name in the folder is a link
    PayloadNotRegular,  // a payload name in the folder is a folder, FIFO, socket or device
    PayloadNameTaken,   // the folder already holds something with a payload name
};

// A problem, and the payload name it is about (for the Payload* problems).
struct FolderCheck {
    FolderProblem problem = FolderProblem::None;
    QString strName;
    bool Ok() const { return problem == FolderProblem::None; }
};

// The payload's files as the folder should hold them: name and size.
using PayloadFiles = std::vector<std::pair<QString, long long>>;

// Checks, without changing anything on the disk, that the folder can take the
// payload: the names fit the system's limits, every existing part of the path is
// a folder, and when the folder exists, a file can be created in it and the
// payload names there are regular files this user may write. bMustExist: a
// missing folder is a problem (a remembered folder is never made again, as it
// may lie on a disk that is not connected now).
FolderCheck CheckSaveFolderPath(const QString& strFolder, const PayloadFiles& files,
                                bool bMustExist);

// Makes the missing parts of an accepted folder and checks that a file can be
// created in it. When that fails, the folders it made are removed again.
FolderCheck MakeSaveFolder(const QString& strFolder);

// Each payload name in the folder is absent or a regular file: not a link (not
// even one to a regular file), a folder, a FIFO, a socket or a device.
FolderCheck CheckPayloadNames(const QString& strFolder, const PayloadFiles& files);

// No payload name exists in the folder at all, in any form.
FolderCheck CheckPayloadNamesFree(const QString& strFolder, const PayloadFiles& files);

// The cause in words, naming the payload file where there is one.
QString FolderProblemCause(const FolderCheck& check);

// The message for an unusable folder: the folder, the cause, what to do.
QString FolderProblemText(const FolderCheck& check, const QString& strFolder);

// Bytes of the payload the folder does not hold yet: each file's size minus the
// data already stored for it (what is allocated, for a file written in parts).
long long MissingBytes(const QString& strFolder, const PayloadFiles& files);
