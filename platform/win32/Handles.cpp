#include "platform/win32/Handles.h"

#include "platform/ReparsePoint.h"

namespace {

struct SFileId {
    DWORD dwVolume = 0, dwHigh = 0, dwLow = 0;
    bool operator==(const SFileId&) const = default;
};

bool IdOf(HANDLE h, SFileId& id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// Fails the open with an error that says the entry is there but not usable.
HANDLE Refuse(CHandle& h) {
    h.Close();
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE OpenRegularFile(const std::wstring& path, DWORD dwAccess, DWORD dwShare, DWORD dwDisposition) {
    // What the file is can be asked through any handle this gives (no sharing
    // forbids it).
    dwAccess |= FILE_READ_ATTRIBUTES;
    // The entry itself first: a link at the name is opened as itself and refused.
    CHandle h(CreateFileW(path.c_str(), dwAccess, dwShare, nullptr, dwDisposition,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.Valid()) return INVALID_HANDLE_VALUE;
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (GetFileType(h.Get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(h.Get(), FileAttributeTagInfo, &info, sizeof info) ||
        (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ||
        IsLinkReparsePoint(info.FileAttributes, info.ReparseTag))
        return Refuse(h);
    if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return h.Release();
    // Opened as itself, a cloud or compressed file would show its raw stream: it
    // is opened again through its filter, and must be the same file (the name
    // may have been changed in between).
    SFileId id, reopened;
    if (!IdOf(h.Get(), id)) return Refuse(h);
    h.Close();
    CHandle data(CreateFileW(path.c_str(), dwAccess, dwShare, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!data.Valid()) return INVALID_HANDLE_VALUE;
    if (GetFileType(data.Get()) != FILE_TYPE_DISK || !IdOf(data.Get(), reopened) || !(reopened == id))
        return Refuse(data);
    return data.Release();
}

DWORD ReparseTagAt(const std::wstring& path) {
    // The folder's listing holds the tag of each entry as it is, not followed.
    std::wstring name = path;
    while (name.size() > 3 && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
    WIN32_FIND_DATAW found{};
    const HANDLE hFind = FindFirstFileExW(name.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                          nullptr, 0);
    if (hFind == INVALID_HANDLE_VALUE) return 0;
    FindClose(hFind);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? found.dwReserved0 : 0;
}
