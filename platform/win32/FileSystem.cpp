#include "platform/FileSystem.h"

#include <windows.h>

#include <QDir>

#include "platform/ReparsePoint.h"
#include "platform/win32/Handles.h"

namespace {

// One name, and a whole path with its end (without the long-path prefix).
constexpr qsizetype kNameMax = 255;
constexpr qsizetype kPathMax = MAX_PATH;

// The pointer leads into the string's own buffer: a temporary passed here lasts only to the end of
// the full expression, so the result must not be stored.
LPCWSTR Wide(const QString& s) { return reinterpret_cast<LPCWSTR>(s.utf16()); }

FsStatus StatusOf(DWORD dwError) {
    switch (dwError) {
        case ERROR_SUCCESS:
            return FsStatus::Ok;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_NOT_READY:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return FsStatus::NotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return FsStatus::NoPermission;
        case ERROR_WRITE_PROTECT:
            return FsStatus::ReadOnly;
        case ERROR_DIRECTORY:
        // MakeOneFolder answers Ok itself when a folder holds the name, so from there this code
        // means that something else does.
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return FsStatus::NotAFolder;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return FsStatus::NameTooLong;
        default:
            return FsStatus::Other;
    }
}

// The length of the root: "C:\" (3), "\\server\share\" (up to the separator
// after the share), 0 for a path without one.
qsizetype RootLength(const QString& strPath) {
    if (strPath.size() >= 3 && strPath[0].isLetter() && strPath[1] == QLatin1Char(':') &&
        strPath[2] == QLatin1Char('\\'))
        return 3;
    if (strPath.startsWith(QLatin1String("\\\\"))) {
        const qsizetype nServerEnd = strPath.indexOf(QLatin1Char('\\'), 2);
        if (nServerEnd <= 2) return 0;
        const qsizetype nShareEnd = strPath.indexOf(QLatin1Char('\\'), nServerEnd + 1);
        // A share without a closing separator is all root: "\\server\share" gives 14,
        // "\\server\share\dir" gives 15. "\\server\" names no share and gives 0.
        if (nShareEnd < 0) return strPath.size() > nServerEnd + 1 ? strPath.size() : 0;
        return nShareEnd > nServerEnd + 1 ? nShareEnd + 1 : 0;
    }
    return 0;
}

// A refused write on a volume that is read-only as a whole (a write-protected
// disk, a disc) is about the volume, not about the folder's permissions.
FsStatus RefusedWriteStatus(const QString& strPath) {
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD dwFlags = 0;
    if (GetVolumePathNameW(Wide(NativePath(strPath)), volume, MAX_PATH + 1) &&
        GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &dwFlags, nullptr, 0) &&
        (dwFlags & FILE_READ_ONLY_VOLUME))
        return FsStatus::ReadOnly;
    return FsStatus::NoPermission;
}

}  // namespace

QChar NativeSeparator() { return QLatin1Char('\\'); }

QString NativePath(const QString& strPath) { return QDir::toNativeSeparators(strPath); }

bool IsRootFolder(const QString& strFolder) {
    const QString strPath = NativePath(strFolder);
    const qsizetype nRoot = RootLength(strPath);
    // The second case accepts one surplus backslash after the root, such as a doubled one after
    // "C:".
    return nRoot > 0 && (nRoot == strPath.size() ||
                         (nRoot == strPath.size() - 1 && strPath.endsWith(QLatin1Char('\\'))));
}

// Lists the folders from the root down, so a parent comes before its children: "C:/a/b" gives
// "C:\", "C:\a" and "C:\a\b". The list is empty for a path without a root; doubled separators add
// no entry.
QStringList FolderChain(const QString& strFolder) {
    const QString strPath = NativePath(strFolder);
    const qsizetype nRoot = RootLength(strPath);
    QStringList chain;
    if (nRoot == 0) return chain;
    QString strRoot = strPath.left(nRoot);
    if (!strRoot.endsWith(QLatin1Char('\\'))) strRoot += QLatin1Char('\\');
    chain << strRoot;
    QString strDone = strRoot;
    for (const QString& part : strPath.mid(nRoot).split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        strDone += part;
        chain << strDone;
        strDone += QLatin1Char('\\');
    }
    return chain;
}

bool PathFits(const QString& strFolder, const QString& strFileName) {
    const QString strPath = NativePath(strFolder);
    // The 1 is the separator between folder and name. The sum must stay below 260 to leave room
    // for the terminating null: a folder of 250 characters takes a name of 8 (259), but not of 9
    // (260).
    if (strPath.size() + strFileName.size() + 1 >= kPathMax) return false;
    for (const QString& part : strPath.split(QLatin1Char('\\')))
        if (part.size() > kNameMax) return false;
    return true;
}

PathEntry LookAtPath(const QString& strPath, bool bFollowLinks) {
    const QString strNative = NativePath(strPath);
    const DWORD dwAttributes = GetFileAttributesW(Wide(strNative));
    if (dwAttributes == INVALID_FILE_ATTRIBUTES) return {StatusOf(GetLastError()), EntryType::None};
    // The tag is looked up only for a reparse point.
    if ((dwAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        IsLinkReparsePoint(dwAttributes, ReparseTagAt(strNative.toStdWString()))) {
        if (!bFollowLinks) return {FsStatus::Ok, EntryType::Link};
        // What the link leads to.
        const HANDLE h =
            CreateFileW(Wide(strNative), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return {StatusOf(GetLastError()), EntryType::None};
        BY_HANDLE_FILE_INFORMATION info{};
        const BOOL bInfo = GetFileInformationByHandle(h, &info);
        CloseHandle(h);
        if (!bInfo) return {FsStatus::Other, EntryType::None};
        return {FsStatus::Ok, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryType::Folder
                                                                                 : EntryType::File};
    }
    // Any other reparse point keeps its own data: a file or folder like another.
    if (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) return {FsStatus::Ok, EntryType::Folder};
    if (dwAttributes & FILE_ATTRIBUTE_DEVICE) return {FsStatus::Ok, EntryType::Other};
    return {FsStatus::Ok, EntryType::File};
}

FsStatus MakeOneFolder(const QString& strFolder) {
    if (CreateDirectoryW(Wide(NativePath(strFolder)), nullptr)) return FsStatus::Ok;
    // Saved at once, because LookAtPath makes system calls that can replace the last error. A
    // folder already there, or a link to one, counts as made.
    const DWORD dwError = GetLastError();
    if (dwError == ERROR_ALREADY_EXISTS && LookAtPath(strFolder, true).type == EntryType::Folder)
        return FsStatus::Ok;
    return StatusOf(dwError);
}

// Windows refuses to remove a folder that still has entries, so its contents stay; the failure is
// not reported.
void RemoveEmptyFolder(const QString& strFolder) {
    (void)RemoveDirectoryW(Wide(NativePath(strFolder)));
}

FsStatus ProbeCreateFile(const QString& strFolder) {
    QString strProbe = NativePath(strFolder);
    if (!strProbe.endsWith(QLatin1Char('\\'))) strProbe += QLatin1Char('\\');
    strProbe += QStringLiteral(".zq3-write-test-%1").arg(GetCurrentProcessId());
    // Gone with its handle, whatever happens to the process.
    const HANDLE h = CreateFileW(Wide(strProbe), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const FsStatus status = StatusOf(GetLastError());
        return status == FsStatus::NoPermission ? RefusedWriteStatus(strFolder) : status;
    }
    CloseHandle(h);
    return FsStatus::Ok;
}

// Opens the file for writing without truncating it, so its contents stay as they are. A link is
// opened as itself, not its target.
FsStatus ProbeWriteFile(const QString& strFile) {
    const HANDLE h = CreateFileW(Wide(NativePath(strFile)), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD dwError = GetLastError();
        // A missing file is no obstacle to writing, but a missing folder gives
        // ERROR_PATH_NOT_FOUND and so NotFound.
        return dwError == ERROR_FILE_NOT_FOUND ? FsStatus::Ok : StatusOf(dwError);
    }
    CloseHandle(h);
    return FsStatus::Ok;
}

long long StoredBytes(const QString& strFile) {
    const PathEntry entry = LookAtPath(strFile, true);
    if (entry.status != FsStatus::Ok || entry.type != EntryType::File) return -1;
    // The allocated size: for a sparse file only what has been written.
    DWORD dwHigh = 0;
    const DWORD dwLow = GetCompressedFileSizeW(Wide(NativePath(strFile)), &dwHigh);
    // 0xFFFFFFFF can also be the low half of a real size, so only the last error tells a failure
    // apart.
    if (dwLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
    return static_cast<long long>((static_cast<unsigned long long>(dwHigh) << 32) | dwLow);
}
