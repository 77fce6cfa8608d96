#include "platform/SafeFiles.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include "platform/win32/Handles.h"

namespace {

// A temporary file is "<name>.<kTempRandomChars letters and digits>.tmp".
constexpr std::size_t kTempRandomChars = 12;
constexpr char kTempSuffix[] = ".tmp";
// Leftovers removed per replacement: they cannot pile up, and a folder full of
// them costs a bounded amount of work.
constexpr int kMaxLeftoversRemoved = 64;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring WidePath(const QString& strPath) {
    return QDir::toNativeSeparators(strPath).toStdWString();
}

// The file's read-only attribute: such a file is not written, whoever may open it.
bool IsReadOnlyHandle(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info {};
    return !GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool WriteAll(HANDLE h, const std::string& data) {
    std::size_t nDone = 0;
    while (nDone < data.size()) {
        const DWORD nChunk =
            static_cast<DWORD>(std::min<std::size_t>(data.size() - nDone, 1u << 30));
        DWORD nWritten = 0;
        if (!WriteFile(h, data.data() + nDone, nChunk, &nWritten, nullptr) || nWritten == 0)
            return false;
        nDone += nWritten;
    }
    return true;
}

std::wstring FolderOf(const std::wstring& path) {
    const std::size_t nSep = path.find_last_of(L"\\/");
    return nSep == std::wstring::npos ? std::wstring() : path.substr(0, nSep + 1);
}

std::wstring NameOf(const std::wstring& path) {
    const std::size_t nSep = path.find_last_of(L"\\/");
    return nSep == std::wstring::npos ? path : path.substr(nSep + 1);
}

bool IsTempName(const std::wstring& candidate, const std::wstring& name) {
    const std::size_t nSuffix = sizeof kTempSuffix - 1;
    if (candidate.size() != name.size() + 1 + kTempRandomChars + nSuffix) return false;
    if (_wcsnicmp(candidate.c_str(), name.c_str(), name.size()) != 0 ||
        candidate[name.size()] != L'.')
        return false;
    if (_wcsicmp(candidate.c_str() + candidate.size() - nSuffix, L".tmp") != 0) return false;
    for (std::size_t i = name.size() + 1; i < name.size() + 1 + kTempRandomChars; ++i) {
        const wchar_t c = candidate[i];
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')))
            return false;
    }
    return true;
}

std::wstring TempName(const std::wstring& name) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::wstring temp(name);
    temp.push_back(L'.');
    for (std::size_t i = 0; i < kTempRandomChars; ++i)
        temp.push_back(static_cast<wchar_t>(
            kChars[QRandomGenerator::system()->bounded(static_cast<int>(sizeof kChars - 1))]));
    temp.append(L".tmp");
    return temp;
}

// Marks the open file for deletion when its last handle closes.
bool DeleteOnClose(HANDLE h) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) !=
           0;
}

// Removes the temporary files of writers that ended before renaming theirs: a
// writer holds its temporary file open without sharing until the rename, so one
// that opens without sharing is a leftover.
void RemoveLeftovers(const std::wstring& folder, const std::wstring& name) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = folder + name + L".*.tmp";
    const HANDLE hFind = FindFirstFileW(pattern.c_str(), &found);
    if (hFind == INVALID_HANDLE_VALUE) return;
    int nRemoved = 0;
    do {
        if (!IsTempName(found.cFileName, name)) continue;
        const CHandle h(OpenRegularFile(folder + found.cFileName, DELETE, 0, OPEN_EXISTING));
        if (!h.Valid()) continue;  // its writer is at work
        if (DeleteOnClose(h.Get())) ++nRemoved;
    } while (nRemoved < kMaxLeftoversRemoved && FindNextFileW(hFind, &found));
    FindClose(hFind);
}

// Renames the open file over target (both in one folder), replacing it.
bool RenameOver(HANDLE h, const std::wstring& target) {
    const std::size_t nBytes = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
    std::string buffer(nBytes, '\0');
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), info->FileName);
    return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(nBytes)) != 0;
}

// While any other handle has the target open (a virus scanner or an indexer
// reading the file just written, any reader of it), the rename over it fails
// with access denied, whatever sharing that handle allows. Such a hold is
// brief, so the rename is tried again for a bounded time (kRenameTries times
// kRenameRetryMs); a target that stays held keeps the old content.
constexpr int kRenameTries = 50;
constexpr DWORD kRenameRetryMs = 10;

bool RenameOverWhenFree(HANDLE h, const std::wstring& target) {
    for (int nTry = 1;; ++nTry) {
        if (RenameOver(h, target)) return true;
        const DWORD dwError = GetLastError();
        if ((dwError != ERROR_ACCESS_DENIED && dwError != ERROR_SHARING_VIOLATION) || nTry == kRenameTries)
            return false;
        Sleep(kRenameRetryMs);
    }
}

std::wstring FullPath(const std::wstring& path) {
    const DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::wstring full(n, L'\0');
    const DWORD nUsed = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(nUsed);
    return full;
}

}  // namespace

std::optional<std::string> ReadRegularFile(const QString& path, std::size_t nMaxBytes,
                                           bool bMustBeWritable) {
    const std::wstring wide = WidePath(path);
    // A file this process may not write (read-only, or refused by its access
    // list) fails to open with write access, and counts as missing.
    const DWORD dwAccess = GENERIC_READ | (bMustBeWritable ? GENERIC_WRITE : 0);
    const CHandle h(OpenRegularFile(wide, dwAccess, kShareAll, OPEN_EXISTING));
    if (!h.Valid()) return std::nullopt;
    if (bMustBeWritable && IsReadOnlyHandle(h.Get())) return std::nullopt;
    std::string data(nMaxBytes + 1, '\0');
    std::size_t nRead = 0;
    while (nRead < data.size()) {
        const DWORD nChunk =
            static_cast<DWORD>(std::min<std::size_t>(data.size() - nRead, 1u << 30));
        DWORD n = 0;
        if (!ReadFile(h.Get(), data.data() + nRead, nChunk, &n, nullptr)) return std::nullopt;
        if (n == 0) break;
        nRead += n;
    }
    data.resize(nRead);
    return data;
}

bool ReplaceFileAtomically(const QString& path, const std::string& data) {
    const std::wstring wide = FullPath(WidePath(path));
    const std::wstring folder = FolderOf(wide), name = NameOf(wide);
    if (name.empty()) return false;

    // Only a regular file this process may write is replaced: a read-only file
    // stays as it is, as it would with writing in place.
    {
        const CHandle old(OpenRegularFile(wide, GENERIC_WRITE, kShareAll, OPEN_EXISTING));
        if (old.Valid()) {
            if (IsReadOnlyHandle(old.Get())) return false;
        } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            return false;
        } else if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return false;  // something that is no file stands at the name
        }
    }

    RemoveLeftovers(folder, name);
    std::wstring temp;
    HANDLE hTemp = INVALID_HANDLE_VALUE;
    for (int nTry = 0; nTry < 8 && hTemp == INVALID_HANDLE_VALUE; ++nTry) {
        temp = folder + TempName(name);
        // Not shared while it is written: an openable temporary file is a leftover.
        hTemp = CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        if (hTemp == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (hTemp == INVALID_HANDLE_VALUE) return false;
    const CHandle tempGuard(hTemp);
    // Flushed to the disk, then renamed while still held, so that no other writer
    // can take it for a leftover.
    if (WriteAll(hTemp, data) && FlushFileBuffers(hTemp) && RenameOverWhenFree(hTemp, wide)) {
        // NTFS logs the rename but writes its log lazily: a flush of the file
        // commits it, so that a power cut now does not bring the old file back.
        FlushFileBuffers(hTemp);
        return true;
    }
    DeleteOnClose(hTemp);
    return false;
}

bool AppendToFile(const QString& path, const std::string& data) {
    const CHandle h(OpenRegularFile(WidePath(path), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS));
    if (!h.Valid() || IsReadOnlyHandle(h.Get())) return false;
    return WriteAll(h.Get(), data);
}

bool FlushFileToDisk(const QString& path) {
    // Flushing needs write access; the library shares its files for it.
    const CHandle h(OpenRegularFile(WidePath(path), GENERIC_WRITE, kShareAll, OPEN_EXISTING));
    return h.Valid() && FlushFileBuffers(h.Get());
}

// NTFS writes a new file's name with the file's own flush (FlushFileBuffers
// commits the volume's log up to the file's last change), but a name removed or
// renamed since waits in the log until something on the volume is flushed: the
// folder's flush commits it. Where the system will not flush a folder (FAT
// refuses the call), the folder counts as flushed: a record's write must not
// stop for it.
bool FlushFolderToDisk(const QString& strFolder) {
    if (!QFileInfo(strFolder).isDir()) return false;
    // A folder is opened as one only with backup semantics; a flush needs write access.
    const CHandle h(CreateFileW(WidePath(strFolder).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.Valid()) FlushFileBuffers(h.Get());
    return true;
}
