#include "platform/HeldFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace {

long long Nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

}  // namespace

// Opened without following a link and without waiting on a FIFO; the entry is
// looked at first, so that nothing but a regular file is ever opened.
CHeldFile::CHeldFile(const QString& strPath) : m_strPath(strPath) {
    struct stat st {};
    const QByteArray path = QFile::encodeName(strPath);
    if (lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const int fd = open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    m_nHandle = fd;
    if (!StateOfHandle(m_opened)) Close();
}

bool CHeldFile::IsOpen() const { return m_nHandle >= 0; }

long long CHeldFile::Read(char* pBuffer, long long nBytes) {
    if (!IsOpen()) return -1;
    for (;;) {
        const ssize_t n = read(static_cast<int>(m_nHandle), pBuffer, static_cast<size_t>(nBytes));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool CHeldFile::StateOfHandle(SState& state) const {
    struct stat st {};
    if (fstat(static_cast<int>(m_nHandle), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    state = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
             static_cast<long long>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
    return true;
}

bool CHeldFile::StateOfPath(SState& state) const {
    struct stat st {};
    if (lstat(QFile::encodeName(m_strPath).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    state.nDevice = static_cast<unsigned long long>(st.st_dev);
    state.nFile = static_cast<unsigned long long>(st.st_ino);
    return true;
}

void CHeldFile::Close() {
    if (m_nHandle >= 0) close(static_cast<int>(m_nHandle));
    m_nHandle = -1;
}
