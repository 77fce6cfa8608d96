#include "platform/HeldFile.h"

#include <windows.h>

#include <QDir>

#include "platform/win32/Handles.h"

namespace {

HANDLE HandleOf(std::intptr_t nHandle) { return reinterpret_cast<HANDLE>(nHandle); }

long long Ticks(const FILETIME& t) {
    return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

}  // namespace

// Shared for reading only: the system then refuses every open for writing or
// deleting (a rename is one) until the handle is closed, and the program it is
// stays startable (starting it only reads it).
CHeldFile::CHeldFile(const QString& strPath) : m_strPath(strPath) {
    const HANDLE h = OpenRegularFile(QDir::toNativeSeparators(strPath).toStdWString(), GENERIC_READ,
                                     FILE_SHARE_READ, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) return;
    m_nHandle = reinterpret_cast<std::intptr_t>(h);
    if (!StateOfHandle(m_opened)) Close();
}

bool CHeldFile::IsOpen() const { return HandleOf(m_nHandle) != INVALID_HANDLE_VALUE; }

long long CHeldFile::Read(char* pBuffer, long long nBytes) {
    if (!IsOpen()) return -1;
    DWORD nRead = 0;
    const DWORD nAsked = static_cast<DWORD>(nBytes > (1LL << 30) ? (1LL << 30) : nBytes);
    if (!ReadFile(HandleOf(m_nHandle), pBuffer, nAsked, &nRead, nullptr)) return -1;
    return nRead;
}

bool CHeldFile::StateOfHandle(SState& state) const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(HandleOf(m_nHandle), &info)) return false;
    state = {info.dwVolumeSerialNumber,
             (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
             static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow),
             Ticks(info.ftLastWriteTime), 0};
    return true;
}

// Opened for its attributes only, which no sharing forbids.
bool CHeldFile::StateOfPath(SState& state) const {
    const CHandle h(CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(m_strPath).utf16()),
                                FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.Valid() || !GetFileInformationByHandle(h.Get(), &info)) return false;
    state.nDevice = info.dwVolumeSerialNumber;
    state.nFile = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

void CHeldFile::Close() {
    if (IsOpen()) CloseHandle(HandleOf(m_nHandle));
    m_nHandle = -1;
}
