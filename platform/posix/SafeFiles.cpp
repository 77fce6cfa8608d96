#include "platform/SafeFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

namespace {

constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// A temporary file is "<name>.<kTempRandomChars letters and digits>.tmp".
constexpr std::size_t kTempRandomChars = 12;
constexpr char kTempSuffix[] = ".tmp";
// Leftovers removed per replacement: they cannot pile up, and a folder full of
// them costs a bounded amount of work.
constexpr int kMaxLeftoversRemoved = 64;

// Closes a descriptor when it goes out of scope.
class CFd {
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    ~CFd() {
        if (m_fd >= 0) close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// The folder and the name of a path ("." for a bare name).
struct CPathParts {
    std::string strFolder, strName;
};
CPathParts SplitPath(const std::string& path) {
    const std::size_t nSlash = path.rfind('/');
    if (nSlash == std::string::npos) return {std::string("."), path};
    return {nSlash == 0 ? std::string("/") : path.substr(0, nSlash), path.substr(nSlash + 1)};
}

// Looked at without following a link and before anything is opened, so that
// opening never touches a device or a FIFO. ENOENT in errno when missing.
bool IsRegularEntry(int dirfd, const char* name, struct stat* pSt) {
    struct stat st {};
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (pSt) *pSt = st;
    errno = 0;
    return S_ISREG(st.st_mode);
}

// The descriptor still names a regular file (the entry may have changed since
// it was looked at).
bool IsRegularFd(int fd, struct stat* pSt = nullptr) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (pSt) *pSt = st;
    return true;
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t nDone = 0;
    while (nDone < data.size()) {
        const ssize_t n = write(fd, data.data() + nDone, data.size() - nDone);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        nDone += static_cast<std::size_t>(n);
    }
    return true;
}

// A file system that cannot flush a regular file (EINVAL) has nothing to wait for.
bool Flush(int fd) { return fsync(fd) == 0 || errno == EINVAL; }

bool IsTempName(const std::string& candidate, const std::string& name) {
    const std::size_t nSuffix = sizeof kTempSuffix - 1;
    if (candidate.size() != name.size() + 1 + kTempRandomChars + nSuffix) return false;
    if (candidate.compare(0, name.size(), name) != 0 || candidate[name.size()] != '.') return false;
    if (candidate.compare(candidate.size() - nSuffix, nSuffix, kTempSuffix) != 0) return false;
    for (std::size_t i = name.size() + 1; i < name.size() + 1 + kTempRandomChars; ++i) {
        const char c = candidate[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

std::string TempName(const std::string& name) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string temp(name);
    temp.push_back('.');
    for (std::size_t i = 0; i < kTempRandomChars; ++i)
        temp.push_back(kChars[QRandomGenerator::system()->bounded(static_cast<int>(sizeof kChars - 1))]);
    temp.append(kTempSuffix);
    return temp;
}

// Removes the temporary files of writers that ended before renaming theirs: a
// writer holds a lock on its temporary file until the rename, so an unlocked
// one of this user's is a leftover.
void RemoveLeftovers(int dirfd, const std::string& name) {
    const int scanfd = dup(dirfd);
    if (scanfd < 0) return;
    DIR* dir = fdopendir(scanfd);
    if (!dir) {
        close(scanfd);
        return;
    }
    int nRemoved = 0;
    while (const dirent* entry = readdir(dir)) {
        if (nRemoved >= kMaxLeftoversRemoved) break;
        if (!IsTempName(entry->d_name, name)) continue;
        if (!IsRegularEntry(dirfd, entry->d_name, nullptr)) continue;
        const CFd fd(openat(dirfd, entry->d_name, O_RDONLY | kOpenFlags));
        struct stat st {};
        if (fd.Get() < 0 || !IsRegularFd(fd.Get(), &st) || st.st_uid != geteuid()) continue;
        if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is at work
        if (unlinkat(dirfd, entry->d_name, 0) == 0) ++nRemoved;
    }
    closedir(dir);
}

}  // namespace

std::optional<std::string> ReadRegularFile(const QString& strPath, std::size_t nMaxBytes, bool bMustBeWritable) {
    const QByteArray bytes = QFile::encodeName(strPath);
    const char* path = bytes.constData();
    if (!IsRegularEntry(AT_FDCWD, path, nullptr)) return std::nullopt;
    const CFd fd(open(path, O_RDONLY | kOpenFlags));
    struct stat st {};
    if (fd.Get() < 0 || !IsRegularFd(fd.Get(), &st)) return std::nullopt;
    if (bMustBeWritable) {
        const CFd writable(open(path, O_WRONLY | kOpenFlags));
        struct stat stWritable {};
        if (writable.Get() < 0 || !IsRegularFd(writable.Get(), &stWritable) ||
            stWritable.st_dev != st.st_dev || stWritable.st_ino != st.st_ino)
            return std::nullopt;
    }
    std::string data(nMaxBytes + 1, '\0');
    std::size_t nRead = 0;
    while (nRead < data.size()) {
        const ssize_t n = read(fd.Get(), data.data() + nRead, data.size() - nRead);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        nRead += static_cast<std::size_t>(n);
    }
    data.resize(nRead);
    return data;
}

bool ReplaceFileAtomically(const QString& strPath, const std::string& data) {
    const QByteArray bytes = QFile::encodeName(strPath);
    const char* path = bytes.constData();
    const CPathParts parts = SplitPath(path);
    const std::string& name = parts.strName;
    if (name.empty()) return false;
    const CFd dirfd(open(parts.strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirfd.Get() < 0) return false;

    // Only a regular file this process may write is replaced: a read-only file
    // stays as it is, as it would with writing in place.
    mode_t mode = 0600;
    struct stat st {};
    if (IsRegularEntry(dirfd.Get(), name.c_str(), &st)) {
        const CFd old(openat(dirfd.Get(), name.c_str(), O_WRONLY | kOpenFlags));
        if (old.Get() < 0 || !IsRegularFd(old.Get(), &st)) return false;
        mode = st.st_mode & 0777;
    } else if (errno != ENOENT) {
        return false;
    }

    RemoveLeftovers(dirfd.Get(), name);
    std::string temp;
    int tempfd = -1;
    for (int nTry = 0; nTry < 8 && tempfd < 0; ++nTry) {
        temp = TempName(name);
        tempfd = openat(dirfd.Get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (tempfd < 0 && errno != EEXIST) return false;
    }
    if (tempfd < 0) return false;
    const CFd tempGuard(tempfd);
    // Held until the rename: an unlocked temporary file is a leftover.
    (void)flock(tempfd, LOCK_EX | LOCK_NB);
    const bool bWritten = fchmod(tempfd, mode) == 0 && WriteAll(tempfd, data) && Flush(tempfd) &&
                          renameat(dirfd.Get(), temp.c_str(), dirfd.Get(), name.c_str()) == 0;
    if (!bWritten) {
        unlinkat(dirfd.Get(), temp.c_str(), 0);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    (void)Flush(dirfd.Get());
    return true;
}

bool AppendToFile(const QString& strPath, const std::string& data) {
    const QByteArray bytes = QFile::encodeName(strPath);
    const char* path = bytes.constData();
    if (!IsRegularEntry(AT_FDCWD, path, nullptr) && errno != ENOENT) return false;
    const CFd fd(open(path, O_WRONLY | O_APPEND | O_CREAT | kOpenFlags, 0666));
    if (fd.Get() < 0 || !IsRegularFd(fd.Get())) return false;
    return WriteAll(fd.Get(), data);
}

bool FlushFileToDisk(const QString& strPath) {
    const QByteArray bytes = QFile::encodeName(strPath);
    const char* path = bytes.constData();
    if (!IsRegularEntry(AT_FDCWD, path, nullptr)) return false;
    const CFd fd(open(path, O_RDONLY | kOpenFlags));
    return fd.Get() >= 0 && IsRegularFd(fd.Get()) && Flush(fd.Get());
}

bool FlushFolderToDisk(const QString& strFolder) {
    const CFd fd(open(QFile::encodeName(strFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Get() >= 0 && Flush(fd.Get());
}
