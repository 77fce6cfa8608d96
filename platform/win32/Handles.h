#pragma once
// What the Windows side of the platform layer shares: handles that close
// themselves, and opening a regular file without following a link at its name.
#include <windows.h>

#include <string>

// Closes a handle when it goes out of scope.
class CHandle {
public:
    explicit CHandle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~CHandle() { Close(); }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    HANDLE Get() const { return m_h; }
    bool Valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    // Hands the handle over: it is not closed here any more.
    HANDLE Release() {
        const HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h;
    }
    void Close() {
        if (Valid()) CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_h;
};

// Opens the regular file at path as CreateFileW would, but never through a link
// at its name (IsLinkReparsePoint), and never a folder, a pipe or a device (CON,
// NUL, COM1 ...). A reparse point that keeps its own data (a cloud or compressed
// file) is opened through its filter, as every program sees it. The caller owns
// the handle; INVALID_HANDLE_VALUE when there is no such file.
HANDLE OpenRegularFile(const std::wstring& path, DWORD dwAccess, DWORD dwShare, DWORD dwDisposition);

// The reparse tag of the entry at path (not followed), 0 when it cannot be read.
DWORD ReparseTagAt(const std::wstring& path);
