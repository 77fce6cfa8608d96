/*
 * Passes file system calls through to a backing folder and injects faults on the way: a power cut
 * at a chosen operation, I/O errors on byte ranges, a full disk and a slow one. libfuse enters
 * through the table from Operations(), text commands through Command(). A typical change takes
 * m_mutex, refuses when the power is off, asks Fires, lets m_pDurability note the change, carries
 * it out, and cuts afterwards if told to. The lock guards the power state, trigger, rules and
 * counters, while error delays and the disk model's reads, writes and syncs run without it.
 */
#include "tools/faultfs/FaultFs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "tools/faultfs/Control.h"

namespace {

// The operation names a trigger or a rule can name.
bool IsOpName(const std::string& op) {
    // "create" also covers mknod, mkdir, symlink and link, and "unlink" covers rmdir: these are
    // the names the operations pass to Fires. "any" matches every one of them.
    for (const char* name : {"create", "write", "fsync", "fsyncdir", "rename", "unlink", "truncate", "any"})
        if (op == name) return true;
    return false;
}

// A file opened for writing only is opened for reading too, so that what it
// overwrites can be kept; appends come with their offset from the kernel.
int BackingFlags(int flags) {
    // O_TRUNC must go, or openat would destroy the old bytes before BeforeTruncate can keep them;
    // Open and Create truncate by hand instead. O_APPEND must go because on Linux pwrite on such a
    // descriptor appends whatever offset it is given, and O_DIRECT because it would ask for
    // aligned buffers. Create adds O_CREAT and O_EXCL itself.
    flags &= ~(O_CREAT | O_EXCL | O_TRUNC | O_APPEND | O_DIRECT | O_NOCTTY);
    if ((flags & O_ACCMODE) == O_WRONLY) flags = (flags & ~O_ACCMODE) | O_RDWR;
    return flags | O_CLOEXEC;
}

// A folder that cannot be read counts as not empty, so its removal is refused. The check is needed
// because a move to the attic, unlike rmdir, also succeeds for a folder that still holds
// something.
bool FolderEmpty(int rootfd, const std::string& rel) {
    const int fd = openat(rootfd, rel.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool bEmpty = true;
    while (const dirent* d = readdir(dir))
        if (std::strcmp(d->d_name, ".") && std::strcmp(d->d_name, "..")) bEmpty = false;
    closedir(dir);
    return bEmpty;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool ToNumber(const std::string& s, std::uint64_t& n) {
    // Digits only: stoull by itself would take a sign or leading blanks, and turn "-1" into a huge
    // number. On failure n is left as it was.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
    n = std::stoull(s);
    return true;
}

// What fi->fh points to for an open folder. The inode and path are those at the opening; the path
// is "." for the root, which ReadDir relies on.
struct SDirHandle {
    DIR* dir;
    Ino ino;
    std::string strPath;
};

CFaultFs& Fs() { return CFaultFs::Instance(); }

// A cut rearranges the whole backing folder: a system folder, or one a slip in
// a script could name, is refused.
bool BackingAllowed(const std::string& strBacking) {
    char resolved[PATH_MAX];
    if (!realpath(strBacking.c_str(), resolved)) return false;
    const std::string path(resolved);
    // Counts the slashes of the resolved path: "/srv" has one and is refused, "/srv/x" has two and
    // passes. Resolving first keeps a symbolic link or ".." from hiding where the path leads.
    int nParts = 0;
    for (char c : path) nParts += c == '/';
    for (const char* system : {"/proc", "/sys", "/dev", "/run", "/boot", "/etc", "/usr"})
        if (path == system || path.rfind(std::string(system) + "/", 0) == 0) return false;
    return nParts >= 2;
}

}  // namespace

CFaultFs& CFaultFs::Instance() {
    static CFaultFs fs;
    return fs;
}

// Turns "/a/b" into "a/b" and "/" into ".". The leading slash has to go because the *at calls
// ignore m_nRootFd for an absolute path and would reach the host's own tree.
std::string CFaultFs::Rel(const char* path) {
    while (*path == '/') ++path;
    return *path ? std::string(path) : std::string(".");
}

bool CFaultFs::Hidden(const std::string& rel) const {
    return rel == m_strAttic || rel.rfind(m_strAttic + "/", 0) == 0;
}

// Symbolic links are not followed. Callers that get nothing may return -errno at once, so nothing
// that can set errno may go between.
std::optional<struct stat> CFaultFs::StatAt(const std::string& rel) const {
    struct stat st {};
    if (fstatat(m_nRootFd, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return st;
}

std::string CFaultFs::NameOf(const std::string& rel) {
    const std::size_t n = rel.rfind('/');
    return n == std::string::npos ? rel : rel.substr(n + 1);
}

// For "a/b/c" this looks up "a/b", for "c" the root. 0 means that the parent could not be looked
// up.
Ino CFaultFs::ParentIno(const std::string& rel) const {
    const std::size_t n = rel.rfind('/');
    const auto st = StatAt(n == std::string::npos ? std::string(".") : rel.substr(0, n));
    return st ? st->st_ino : 0;
}

// The order matters: Start clears an old attic and records the present names, and only then is the
// new attic made, so it does not count as a durable name. Every operation works relative to
// m_nRootFd, so this has to succeed before the first one.
bool CFaultFs::Open(const SFaultFsOptions& options, std::string& strError) {
    m_options = options;
    if (!BackingAllowed(options.strBacking)) {
        strError = options.strBacking + ": not a folder a test may use (a system folder, or too near the root)";
        return false;
    }
    m_nRootFd = open(options.strBacking.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_nRootFd < 0) {
        strError = options.strBacking + ": " + std::strerror(errno);
        return false;
    }
    if (options.bDurability) {
        m_pDurability = std::make_unique<CDurability>(m_nRootFd, m_strAttic, options.bOrderedNames);
        if (!m_pDurability->Start(strError)) return false;
        if (mkdirat(m_nRootFd, m_strAttic.c_str(), 0700) != 0) {
            strError = "the attic cannot be made: " + std::string(std::strerror(errno));
            return false;
        }
    }
    WalkTree(m_nRootFd, [this](const std::string& rel, const struct stat& st) {
        // A file with several hard links is counted once, by its inode. st_blocks is in units of
        // 512 bytes, so a sparse file counts for what it occupies and not for its size.
        if (!S_ISREG(st.st_mode) || Hidden(rel) || m_allocated.count(st.st_ino)) return;
        m_allocated[st.st_ino] = std::uint64_t(st.st_blocks) * 512;
        m_nUsed += std::uint64_t(st.st_blocks) * 512;
    });
    m_nCapacity = options.nCapacity;
    m_disk.Set(options.disk);
    return true;
}

// Counts the operation against the armed trigger and tells whether to cut before it, after it or
// not at all. It is called before the operation runs, so attempts that fail later count too. A
// rename matches by either of its names. The caller holds m_mutex and does the cut itself.
int CFaultFs::Fires(const char* pszOp, const std::string& rel, const std::string& other) {
    if (!m_trigger) return kNone;
    STrigger& t = *m_trigger;
    if (t.strOp != pszOp && t.strOp != "any") return kNone;
    if (fnmatch(t.strGlob.c_str(), rel.c_str(), 0) != 0 &&
        (other.empty() || fnmatch(t.strGlob.c_str(), other.c_str(), 0) != 0))
        return kNone;
    // Equality makes the trigger fire once: with nAt 3 the third match cuts, while a fourth would
    // make nSeen 4 and pass.
    if (++t.nSeen != t.nAt) return kNone;
    return t.bAfter ? kAfter : kBefore;
}

// Gives the wait in milliseconds of the first rule that matches, where 0 means fail at once, or -1
// when none does. The ranges are half-open: a rule from 4096 for 4096 bytes hits a read of 1 byte
// at 8191 but not one at 8192.
int CFaultFs::FailsWith(bool bWrite, const std::string& rel, std::uint64_t off,
                        std::uint64_t len) const {
    for (const SErrorRule& r : m_errors) {
        if (!(bWrite ? r.bWrite : r.bRead)) continue;
        if (off >= r.nFrom + r.nLength || off + len <= r.nFrom) continue;
        if (fnmatch(r.strGlob.c_str(), rel.c_str(), 0) == 0) return r.nDelayMs;
    }
    return -1;
}

// The sequence number keeps names apart when one inode goes to the attic more than once, as its
// hard links do when removed in turn.
std::string CFaultFs::AtticName(Ino ino) {
    return m_strAttic + "/" + std::to_string(ino) + "-" + std::to_string(++m_nAtticSeq);
}

// Brings m_nUsed in line with what the file occupies now. An inode not met before starts at 0
// through operator[], so a new file adds all its blocks; one that went from 12288 to 4096 bytes
// takes 8192 off.
void CFaultFs::Allocated(Ino ino, int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    const std::uint64_t nNow = std::uint64_t(st.st_blocks) * 512;
    std::uint64_t& nWas = m_allocated[ino];
    m_nUsed = m_nUsed + nNow - nWas;
    nWas = nNow;
}

// st must be from before the removal: a link count above 1 then means that another name still
// holds the data, and nothing is freed. With the attic the bytes stay on the backing disk, but for
// the capacity they are gone, as they are for the user of the mount.
void CFaultFs::Freed(Ino ino, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return;
    const auto it = m_allocated.find(ino);
    if (it == m_allocated.end()) return;
    m_nUsed -= std::min(m_nUsed, it->second);
    m_allocated.erase(it);
}

// Bytes of [off, off + len) the file does not hold yet (holes and beyond its end).
std::uint64_t CFaultFs::NewBytes(int fd, std::uint64_t off, std::uint64_t len) const {
    // Hops from data to hole. Example: with 8192 bytes of data, a write of 8192 at 4096 finds data
    // at 4096 and its end at 8192, adding nothing; from 8192 SEEK_DATA finds no more, so the
    // remaining 4096 are new.
    const std::uint64_t nEnd = off + len;
    std::uint64_t nNew = 0, pos = off;
    while (pos < nEnd) {
        const off_t nData = lseek(fd, off_t(pos), SEEK_DATA);
        if (nData < 0 || std::uint64_t(nData) >= nEnd) return nNew + (nEnd - pos);
        nNew += std::uint64_t(nData) - pos;
        const off_t nHole = lseek(fd, nData, SEEK_HOLE);
        if (nHole < 0) return nNew;
        pos = std::uint64_t(nHole);
    }
    return nNew;
}

// Callers hold m_mutex, so no operation that works under it sees the folder half rearranged. The
// first call decides the reason and the files reported; later ones return at once, which also ends
// the exchange between peers that name each other.
void CFaultFs::CutPower(const std::string& strReason) {
    if (!m_bPowered) return;
    m_bPowered = false;
    m_strCutReason = strReason;
    m_disk.Stop();
    if (m_pDurability) {
        std::string strError;
        m_cutFiles = m_pDurability->Cut(strError);
        if (!strError.empty()) m_strCutReason += " (" + strError + ")";
    }
    m_cut.notify_all();
    // The same power feeds the other disks.
    for (const std::string& peer : m_options.peers)
        std::thread([peer] {
            // Sent from a thread of its own: the caller holds m_mutex, and a peer that cuts back
            // at this disk would wait for it while this side waited for the reply. The reply is
            // not used.
            std::string reply;
            SendCommand(peer, "cut with a peer", reply);
        }).detach();
}

// With durability on, nothing is deleted: the entry moves to the attic, so that the name can come
// back if its removal was not synced. The checks on type and emptiness give the errors of unlink
// and rmdir, as the move itself would not.
int CFaultFs::RemoveEntry(const std::string& rel, bool bFolder) {
    const auto st = StatAt(rel);
    if (!st) return -errno;
    if (bFolder && !S_ISDIR(st->st_mode)) return -ENOTDIR;
    if (!bFolder && S_ISDIR(st->st_mode)) return -EISDIR;
    if (bFolder && !FolderEmpty(m_nRootFd, rel)) return -ENOTEMPTY;
    if (m_pDurability) {
        const Ino nParent = ParentIno(rel);
        if (renameat(m_nRootFd, rel.c_str(), m_nRootFd, AtticName(st->st_ino).c_str()) != 0) return -errno;
        m_pDurability->Unlinked(nParent, NameOf(rel), st->st_ino);
    } else if (unlinkat(m_nRootFd, rel.c_str(), bFolder ? AT_REMOVEDIR : 0) != 0) {
        return -errno;
    }
    Freed(st->st_ino, *st);
    m_disk.Forget(st->st_ino);
    return 0;
}

// ---- operations

int CFaultFs::GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_bPowered) return -EIO;
    }
    if (fi) return fstat(reinterpret_cast<SHandle*>(fi->fh)->fd, st) == 0 ? 0 : -errno;
    const std::string rel = Rel(path);
    if (Hidden(rel)) return -ENOENT;
    return fstatat(m_nRootFd, rel.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int CFaultFs::ReadLink(const char* path, char* buf, size_t size) {
    // One byte is left for the terminator, which readlinkat does not write and libfuse expects.
    const ssize_t n = readlinkat(m_nRootFd, Rel(path).c_str(), buf, size - 1);
    if (n < 0) return -errno;
    buf[n] = '\0';
    return 0;
}

int CFaultFs::MakeNode(const char* path, mode_t mode, dev_t dev) {
    const std::string rel = Rel(path);
    std::lock_guard lock(m_mutex);
    if (!m_bPowered || Hidden(rel)) return -EIO;
    const int fire = Fires("create", rel);
    // A cut before the operation leaves the backing folder without it, and the caller gets EIO. A
    // cut after it lets the call report success; with durability on, the cut then takes the new
    // name back, as no sync can have come between. The other operations that add a name work the
    // same way.
    if (fire == kBefore) {
        CutPower("mknod " + rel);
        return -EIO;
    }
    int fd = -1;
    if (S_ISREG(mode)) {
        fd = openat(m_nRootFd, rel.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
        if (fd < 0) return -errno;
    } else if (mknodat(m_nRootFd, rel.c_str(), mode, dev) != 0) {
        return -errno;
    }
    const auto st = StatAt(rel);
    if (st && m_pDurability) {
        // A regular file is recorded as empty at its last sync and its name as pending; the two
        // become durable separately. Other nodes have only the name.
        if (fd >= 0) m_pDurability->Created(st->st_ino, fd);
        m_pDurability->Linked(ParentIno(rel), NameOf(rel), st->st_ino);
    }
    if (fd >= 0) close(fd);
    if (fire == kAfter) CutPower("after mknod " + rel);
    return 0;
}

int CFaultFs::MakeDir(const char* path, mode_t mode) {
    const std::string rel = Rel(path);
    std::lock_guard lock(m_mutex);
    if (!m_bPowered || Hidden(rel)) return -EIO;
    const int fire = Fires("create", rel);
    if (fire == kBefore) {
        CutPower("mkdir " + rel);
        return -EIO;
    }
    if (mkdirat(m_nRootFd, rel.c_str(), mode) != 0) return -errno;
    const auto st = StatAt(rel);
    if (st && m_pDurability) m_pDurability->Linked(ParentIno(rel), NameOf(rel), st->st_ino);
    if (fire == kAfter) CutPower("after mkdir " + rel);
    return 0;
}

int CFaultFs::Unlink(const char* path) {
    const std::string rel = Rel(path);
    std::lock_guard lock(m_mutex);
    if (!m_bPowered) return -EIO;
    const int fire = Fires("unlink", rel);
    if (fire == kBefore) {
        CutPower("unlink " + rel);
        return -EIO;
    }
    const int res = RemoveEntry(rel, false);
    if (fire == kAfter) CutPower("after unlink " + rel);
    return res;
}

int CFaultFs::RemoveDir(const char* path) {
    const std::string rel = Rel(path);
    std::lock_guard lock(m_mutex);
    if (!m_bPowered) return -EIO;
    const int fire = Fires("unlink", rel);
    if (fire == kBefore) {
        CutPower("rmdir " + rel);
        return -EIO;
    }
    const int res = RemoveEntry(rel, true);
    if (fire == kAfter) CutPower("after rmdir " + rel);
    return res;
}

int CFaultFs::Symlink(const char* target, const char* path) {
    const std::string rel = Rel(path);
    std::lock_guard lock(m_mutex);
    if (!m_bPowered || Hidden(rel)) return -EIO;
    const int fire = Fires("create", rel);
    if (fire == kBefore) {
        CutPower("symlink " + rel);
        return -EIO;
    }
    if (symlinkat(target, m_nRootFd, rel.c_str()) != 0) return -errno;
    const auto st = StatAt(rel);
    if (st && m_pDurability) m_pDurability->Linked(ParentIno(rel), NameOf(rel), st->st_ino);
    if (fire == kAfter) CutPower("after symlink " + rel);
    return 0;
}

int CFaultFs::Rename(const char* from, const char* to, unsigned int flags) {
    const std::string relFrom = Rel(from), relTo = Rel(to);
    std::lock_guard lock(m_mutex);
    if (!m_bPowered || Hidden(relTo)) return -EIO;
    const int fire = Fires("rename", relTo, relFrom);
    if (fire == kBefore) {
        CutPower("rename " + relFrom + " to " + relTo);
        return -EIO;
    }
    const int res = RenameNow(relFrom, relTo, flags);
    if (fire == kAfter) CutPower("after rename " + relFrom + " to " + relTo);
    return res;
}

int CFaultFs::RenameNow(const std::string& relFrom, const std::string& relTo, unsigned int flags) {
    // Exchange and whiteout are not handled and are refused.
    if (flags & ~unsigned(RENAME_NOREPLACE)) return -EINVAL;
    const auto stFrom = StatAt(relFrom);
    if (!stFrom) return -errno;
    const auto stTo = StatAt(relTo);
    if (stTo && (flags & RENAME_NOREPLACE)) return -EEXIST;
    // Two hard links of the same file: POSIX has rename do nothing and succeed.
    if (stTo && stTo->st_ino == stFrom->st_ino) return 0;
    if (!m_pDurability) {
        if (syscall(SYS_renameat2, m_nRootFd, relFrom.c_str(), m_nRootFd, relTo.c_str(), flags) != 0)
            return -errno;
        if (stTo) Freed(stTo->st_ino, *stTo);
        return 0;
    }
    // Once the target sits in the attic the kernel has nothing left to compare, so the errors it
    // would give for a file over a folder, a folder over a file or a folder that is not empty are
    // given here.
    if (stTo) {
        if (S_ISDIR(stTo->st_mode) && !S_ISDIR(stFrom->st_mode)) return -EISDIR;
        if (!S_ISDIR(stTo->st_mode) && S_ISDIR(stFrom->st_mode)) return -ENOTDIR;
        if (S_ISDIR(stTo->st_mode) && !FolderEmpty(m_nRootFd, relTo)) return -ENOTEMPTY;
    }
    const Ino nFromParent = ParentIno(relFrom), nToParent = ParentIno(relTo);
    // The name replaced waits in the attic: the replacement may not be durable.
    if (stTo && renameat(m_nRootFd, relTo.c_str(), m_nRootFd, AtticName(stTo->st_ino).c_str()) != 0)
        return -errno;
    if (renameat(m_nRootFd, relFrom.c_str(), m_nRootFd, relTo.c_str()) != 0) return -errno;
    m_pDurability->Renamed(nFromParent, NameOf(relFrom), nToParent, NameOf(relTo), stFrom->st_ino);
    if (stTo) {
        Freed(stTo->st_ino, *stTo);
        m_disk.Forget(stTo->st_ino);
    }
    return 0;
}

int CFaultFs::Link(const char* from, const char* to) {
    const std::string relFrom = Rel(from), relTo = Rel(to);
    std::lock_guard lock(m_mutex);
    if (!m_bPowered || Hidden(relTo)) return -EIO;
    const int fire = Fires("create", relTo);
    if (fire == kBefore) {
        CutPower("link " + relTo);
        return -EIO;
    }
    if (linkat(m_nRootFd, relFrom.c_str(), m_nRootFd, relTo.c_str(), 0) != 0) return -errno;
    const auto st = StatAt(relTo);
    if (st && m_pDurability) m_pDurability->Linked(ParentIno(relTo), NameOf(relTo), st->st_ino);
    if (fire == kAfter) CutPower("after link " + relTo);
    return 0;
}

int CFaultFs::Chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    std::lock_guard lock(m_mutex);
    if (!m_bPowered) return -EIO;
    if (fi) {
        const SHandle* h = reinterpret_cast<SHandle*>(fi->fh);
        // Has to come before fchmod: Dirty takes the mode to return to from the file itself.
        if (m_pDurability) m_pDurability->BeforeAttributes(h->ino, h->fd);
        return fchmod(h->fd, mode) == 0 ? 0 : -errno;
    }
    const std::string rel = Rel(path);
    const auto st = StatAt(rel);
    if (!st) return -errno;
    // Records are kept for regular files only. Without a handle, a descriptor opened for the
    // moment serves the fstat in Dirty.
    if (m_pDurability && S_ISREG(st->st_mode)) {
        const int fd = openat(m_nRootFd, rel.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            m_pDurability->BeforeAttributes(st->st_ino, fd);
            close(fd);
        }
    }
    return fchmodat(m_nRootFd, rel.c_str(), mode, 0) == 0 ? 0 : -errno;
}

int CFaultFs::Chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    std::lock_guard lock(m_mutex);
    if (!m_bPowered) return -EIO;
    if (fi) return fchown(reinterpret_cast<SHandle*>(fi->fh)->fd, uid, gid) == 0 ? 0 : -errno;
    return fchownat(m_nRootFd, Rel(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int CFaultFs::Truncate(const char* path, off_t size, fuse_file_info* fi) {
    std::lock_guard lock(m_mutex);
    if (!m_bPowered) return -EIO;
    int fd = fi ? reinterpret_cast<SHandle*>(fi->fh)->fd : -1;
    const std::string rel = fi ? reinterpret_cast<SHandle*>(fi->fh)->strPath : Rel(path);
    // With a handle, its descriptor and the path from its opening are used. Without one the file
    // is opened here and must be closed at the end, which is why the errors further down go
    // through res instead of returning.
    const bool bOwn = fd < 0;
    if (bOwn) fd = openat(m_nRootFd, rel.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -errno;
    struct stat st {};
    int res = fstat(fd, &st) == 0 ? 0 : -errno;
    const int fire = res == 0 ? Fires("truncate", rel) : kNone;
    if (fire == kBefore) {
        CutPower("truncate " + rel);
        res = -EIO;
    }
    if (res == 0) {
        if (m_pDurability) m_pDurability->BeforeTruncate(st.st_ino, fd, std::uint64_t(size));
        res = ftruncate(fd, size) == 0 ? 0 : -errno;
        Allocated(st.st_ino, fd);
        if (fire == kAfter) CutPower("after truncate " + rel);
    }
    if (bOwn) close(fd);
    return res;
}

int CFaultFs::Utimens(const char* path, const struct timespec tv[2], fuse_file_info* fi) {
    std::lock_guard lock(m_mutex);
    if (!m_bPowered) return -EIO;
    if (fi) {
        const SHandle* h = reinterpret_cast<SHandle*>(fi->fh);
        if (m_pDurability) m_pDurability->BeforeAttributes(h->ino, h->fd);
        return futimens(h->fd, tv) == 0 ? 0 : -errno;
    }
    const std::string rel = Rel(path);
    const auto st = StatAt(rel);
    if (!st) return -errno;
    if (m_pDurability && S_ISREG(st->st_mode)) {
        const int fd = openat(m_nRootFd, rel.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            m_pDurability->BeforeAttributes(st->st_ino, fd);
            close(fd);
        }
    }
    return utimensat(m_nRootFd, rel.c_str(), tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int CFaultFs::Open(const char* path, fuse_file_info* fi) {
    const std::string rel = Rel(path);
    std::lock_guard lock(m_mutex);
    if (!m_bPowered) return -EIO;
    if (Hidden(rel)) return -ENOENT;
    const int fd = openat(m_nRootFd, rel.c_str(), BackingFlags(fi->flags));
    if (fd < 0) return -errno;
    struct stat st {};
    fstat(fd, &st);
    // BackingFlags removed O_TRUNC, so the truncation is done here, once the old blocks are kept.
    // On failure errno is saved first, as close may change it.
    if (fi->flags & O_TRUNC) {
        if (m_pDurability) m_pDurability->BeforeTruncate(st.st_ino, fd, 0);
        if (ftruncate(fd, 0) != 0) {
            const int e = errno;
            close(fd);
            return -e;
        }
        Allocated(st.st_ino, fd);
    }
    // The handle keeps the path it was opened by: after a rename, triggers and error rules still
    // match operations on it by the old name. Release closes and deletes it.
    fi->fh = reinterpret_cast<uint64_t>(new SHandle{fd, st.st_ino, rel});
    return 0;
}

int CFaultFs::Create(const char* path, mode_t mode, fuse_file_info* fi) {
    const std::string rel = Rel(path);
    std::lock_guard lock(m_mutex);
    if (!m_bPowered || Hidden(rel)) return -EIO;
    const int fire = Fires("create", rel);
    if (fire == kBefore) {
        CutPower("create " + rel);
        return -EIO;
    }
    const int flags = BackingFlags(fi->flags);
    // O_EXCL is tried first whatever the caller asked, to learn whether the file is new. Only a
    // new one is recorded as created with a pending name. One that exists is opened as it is,
    // unless the caller itself wanted O_EXCL and so gets EEXIST.
    int fd = openat(m_nRootFd, rel.c_str(), flags | O_CREAT | O_EXCL, mode);
    const bool bMade = fd >= 0;
    if (!bMade && errno == EEXIST && !(fi->flags & O_EXCL)) fd = openat(m_nRootFd, rel.c_str(), flags);
    if (fd < 0) return -errno;
    struct stat st {};
    fstat(fd, &st);
    if (bMade && m_pDurability) {
        m_pDurability->Created(st.st_ino, fd);
        m_pDurability->Linked(ParentIno(rel), NameOf(rel), st.st_ino);
    }
    if (!bMade && (fi->flags & O_TRUNC)) {
        if (m_pDurability) m_pDurability->BeforeTruncate(st.st_ino, fd, 0);
        if (ftruncate(fd, 0) != 0) {
            const int e = errno;
            close(fd);
            return -e;
        }
        Allocated(st.st_ino, fd);
    }
    fi->fh = reinterpret_cast<uint64_t>(new SHandle{fd, st.st_ino, rel});
    if (fire == kAfter) CutPower("after create " + rel);
    return 0;
}

// A failing disk retries before it gives up: the operation waits the rule's
// time, and fails only if the rule still stands then (a fault cleared meanwhile
// is gone for it too). Returns false when the operation fails.
bool CFaultFs::Retried(bool bWrite, const std::string& rel, std::uint64_t off, std::uint64_t len) {
    int nDelayMs = -1;
    {
        std::lock_guard lock(m_mutex);
        nDelayMs = FailsWith(bWrite, rel, off, len);
    }
    // -1 means no rule and lets the operation through; 0 fails it without a wait.
    if (nDelayMs <= 0) return nDelayMs < 0;
    // Sleeps without m_mutex, so that other operations go on and an "eio clear" can take the rule
    // away meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
    std::lock_guard lock(m_mutex);
    return FailsWith(bWrite, rel, off, len) < 0;
}

int CFaultFs::Read(const char*, char* buf, size_t size, off_t off, fuse_file_info* fi) {
    const SHandle* h = reinterpret_cast<SHandle*>(fi->fh);
    {
        std::lock_guard lock(m_mutex);
        if (!m_bPowered) return -EIO;
    }
    if (!Retried(false, h->strPath, std::uint64_t(off), size)) return -EIO;
    m_disk.Read(h->ino, std::uint64_t(off), size);
    const ssize_t n = pread(h->fd, buf, size, off);
    if (n < 0) return -errno;
    // The waiting and the pread run without m_mutex, so a cut may come in between; this second
    // check of the power then discards what was read.
    std::lock_guard lock(m_mutex);
    if (!m_bPowered) return -EIO;
    SStats& s = m_stats[h->ino];
    s.nRead += std::uint64_t(n);
    // Counts the bytes read that were not written through this mount: with [0, 4096) written, a
    // read of 8192 at 0 adds 4096.
    s.nOldRead += std::uint64_t(n) - s.written.Overlap(std::uint64_t(off), std::uint64_t(off + n));
    return int(n);
}

int CFaultFs::Write(const char*, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
    const SHandle* h = reinterpret_cast<SHandle*>(fi->fh);
    if (!Retried(true, h->strPath, std::uint64_t(off), size)) return -EIO;
    ssize_t n = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_bPowered) return -EIO;
        const int fire = Fires("write", h->strPath);
        if (fire == kBefore) {
            CutPower("write " + h->strPath + " at " + std::to_string(off));
            return -EIO;
        }
        // Only space not yet allocated counts, so overwriting still works on a full disk. A
        // capacity of 0 means no limit.
        if (m_nCapacity && m_nUsed + NewBytes(h->fd, std::uint64_t(off), size) > m_nCapacity)
            return -ENOSPC;
        // The lock is held from keeping the old blocks to the end of pwrite, so a cut falls either
        // before both or after both.
        if (m_pDurability) m_pDurability->BeforeWrite(h->ino, h->fd, std::uint64_t(off), size);
        n = pwrite(h->fd, buf, size, off);
        if (n < 0) return -errno;
        SStats& s = m_stats[h->ino];
        s.nWritten += std::uint64_t(n);
        s.written.Add(std::uint64_t(off), std::uint64_t(off + n));
        Allocated(h->ino, h->fd);
        if (fire == kAfter) CutPower("after write " + h->strPath + " at " + std::to_string(off));
    }
    // Outside the lock, so that time spent in the disk model does not hold up other operations.
    m_disk.Wrote(h->ino, std::uint64_t(off), std::uint64_t(n));
    return int(n);
}

int CFaultFs::StatFs(const char*, struct statvfs* st) {
    if (fstatvfs(m_nRootFd, st) != 0) return -errno;
    std::lock_guard lock(m_mutex);
    if (!m_bPowered) return -EIO;
    if (m_nCapacity) {
        // Only the block counts are replaced, and the free count stops at 0 when the capacity was
        // set below what is used. With a capacity of 1048576, 262144 used and a unit of 4096, this
        // shows 256 blocks and 192 free.
        const std::uint64_t nUnit = st->f_frsize ? st->f_frsize : 4096;
        st->f_blocks = m_nCapacity / nUnit;
        st->f_bfree = st->f_bavail = m_nCapacity > m_nUsed ? (m_nCapacity - m_nUsed) / nUnit : 0;
    }
    return 0;
}

int CFaultFs::Release(const char*, fuse_file_info* fi) {
    SHandle* h = reinterpret_cast<SHandle*>(fi->fh);
    close(h->fd);
    delete h;
    return 0;
}

int CFaultFs::FSync(const char*, int, fuse_file_info* fi) {
    const SHandle* h = reinterpret_cast<SHandle*>(fi->fh);
    bool bAfter = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_bPowered) return -EIO;
        const int fire = Fires("fsync", h->strPath);
        if (fire == kBefore) {
            CutPower("fsync " + h->strPath);
            return -EIO;
        }
        // The trigger is counted before the sync, but the cut it asks for must wait until
        // FileSynced has run.
        bAfter = fire == kAfter;
    }
    m_disk.Sync(h->ino);
    std::lock_guard lock(m_mutex);
    // The sync ran outside the lock. If the power went in the meantime, the file did not become
    // durable: the caller gets EIO and FileSynced is not called.
    if (!m_bPowered) return -EIO;
    if (m_pDurability) m_pDurability->FileSynced(h->ino);
    if (bAfter) CutPower("after fsync " + h->strPath);
    return 0;
}

int CFaultFs::OpenDir(const char* path, fuse_file_info* fi) {
    const std::string rel = Rel(path);
    std::lock_guard lock(m_mutex);
    if (!m_bPowered) return -EIO;
    if (Hidden(rel)) return -ENOENT;
    const int fd = openat(m_nRootFd, rel.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    struct stat st {};
    fstat(fd, &st);
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int e = errno;
        close(fd);
        return -e;
    }
    fi->fh = reinterpret_cast<uint64_t>(new SDirHandle{dir, st.st_ino, rel});
    return 0;
}

int CFaultFs::ReadDir(const char*, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info* fi,
                      fuse_readdir_flags) {
    SDirHandle* h = reinterpret_cast<SDirHandle*>(fi->fh);
    {
        std::lock_guard lock(m_mutex);
        if (!m_bPowered) return -EIO;
    }
    // Every call lists the whole folder, as filler gets offset 0, so the stream goes back to its
    // start first.
    rewinddir(h->dir);
    while (const dirent* d = readdir(h->dir)) {
        // The attic lies in the root, so only there is its name left out.
        if (h->strPath == "." && m_strAttic == d->d_name) continue;
        struct stat st {};
        st.st_ino = d->d_ino;
        st.st_mode = mode_t(DTTOIF(d->d_type));
        if (filler(buf, d->d_name, &st, 0, fuse_fill_dir_flags(0))) break;
    }
    return 0;
}

int CFaultFs::ReleaseDir(const char*, fuse_file_info* fi) {
    SDirHandle* h = reinterpret_cast<SDirHandle*>(fi->fh);
    closedir(h->dir);
    delete h;
    return 0;
}

int CFaultFs::FSyncDir(const char*, int, fuse_file_info* fi) {
    const SDirHandle* h = reinterpret_cast<SDirHandle*>(fi->fh);
    std::lock_guard lock(m_mutex);
    if (!m_bPowered) return -EIO;
    const int fire = Fires("fsyncdir", h->strPath);
    if (fire == kBefore) {
        CutPower("fsync of the folder " + h->strPath);
        return -EIO;
    }
    if (m_pDurability) m_pDurability->FolderSynced(h->ino);
    if (fire == kAfter) CutPower("after fsync of the folder " + h->strPath);
    return 0;
}

int CFaultFs::FAllocate(const char*, int mode, off_t off, off_t len, fuse_file_info* fi) {
    const SHandle* h = reinterpret_cast<SHandle*>(fi->fh);
    std::lock_guard lock(m_mutex);
    if (!m_bPowered) return -EIO;
    if (FailsWith(true, h->strPath, std::uint64_t(off), std::uint64_t(len)) >= 0) return -EIO;
    if (m_nCapacity && m_nUsed + NewBytes(h->fd, std::uint64_t(off), std::uint64_t(len)) > m_nCapacity)
        return -ENOSPC;
    // Treated as a write of the whole range, since a mode such as punching a hole changes bytes
    // already there.
    if (m_pDurability) m_pDurability->BeforeWrite(h->ino, h->fd, std::uint64_t(off), std::uint64_t(len));
    if (fallocate(h->fd, mode, off, len) != 0) return -errno;
    Allocated(h->ino, h->fd);
    return 0;
}

void CFaultFs::Destroy() {
    std::lock_guard lock(m_mutex);
    // After a cut there is nothing left to end, as Cut has dealt with the attic itself.
    if (m_bPowered && m_pDurability) m_pDurability->End();
}

// ---- control

void CFaultFs::Uncache(const std::string& strGlob) {
    std::vector<std::string> files;
    {
        std::lock_guard lock(m_mutex);
        WalkTree(m_nRootFd, [&](const std::string& rel, const struct stat& st) {
            if (S_ISREG(st.st_mode) && !Hidden(rel) && fnmatch(strGlob.c_str(), rel.c_str(), 0) == 0) {
                files.push_back(rel);
                m_disk.Uncache(st.st_ino);
            }
        });
    }
    // Not under m_mutex: dropping the pages may wait for a read that waits for it.
    if (m_pFuse)
        for (const std::string& rel : files) fuse_invalidate_path(m_pFuse, ("/" + rel).c_str());
}

std::string CFaultFs::Report(const std::string& strGlob) {
    std::ostringstream out;
    std::lock_guard lock(m_mutex);
    WalkTree(m_nRootFd, [&](const std::string& rel, const struct stat& st) {
        if (!S_ISREG(st.st_mode) || Hidden(rel) || fnmatch(strGlob.c_str(), rel.c_str(), 0) != 0) return;
        // A file neither read nor written through the mount has no entry and is reported with
        // zeros; find, unlike operator[], does not add one.
        const auto it = m_stats.find(st.st_ino);
        const SStats none;
        const SStats& s = it == m_stats.end() ? none : it->second;
        out << "file " << rel << " size " << st.st_size << " allocated " << st.st_blocks * 512
            << " written " << s.nWritten << " read " << s.nRead << " old-read " << s.nOldRead
            << " unsynced " << (m_pDurability ? m_pDurability->UnsyncedBytes(st.st_ino) : 0) << "\n";
    });
    const CDiskModel::SCounters disk = m_disk.Counters();
    out << "disk " << m_disk.Params().strName << " busy-ms " << std::uint64_t(disk.dBusyMs) << " seeks "
        << disk.nSeeks << " read " << disk.nRead << " written " << disk.nWritten << " waiting "
        << disk.nWaiting << "\n";
    out << "ok used " << m_nUsed << "\n";
    return out.str();
}

// Runs one command line and returns its whole answer: any lines of detail, then a last line that
// begins with "ok" or "error".
std::string CFaultFs::Command(const std::string& strLine) {
    const std::vector<std::string> w = Words(strLine);
    const auto error = [](const std::string& what) { return "error " + what + "\n"; };
    if (w.empty()) return error("no command");
    const std::string& cmd = w[0];
    // Its callers hold m_mutex. The list is that of the first cut, so asking again gives the same
    // answer.
    auto cutReport = [this] {
        std::ostringstream out;
        for (const SCutFile& f : m_cutFiles)
            out << "file " << f.strPath << " live " << f.nLiveBytes << " durable " << f.nDurableBytes
                << " live-size " << f.nLiveSize << " durable-size " << f.nDurableSize << "\n";
        out << "ok cut " << m_strCutReason << "\n";
        return out.str();
    };
    if (cmd == "status") {
        std::lock_guard lock(m_mutex);
        return m_bPowered ? std::string("ok powered\n") : "ok cut " + m_strCutReason + "\n";
    }
    if (cmd == "cut") {
        std::lock_guard lock(m_mutex);
        CutPower(w.size() > 1 ? strLine.substr(4) : std::string("on command"));
        return cutReport();
    }
    if (cmd == "wait-cut") {
        std::uint64_t nSeconds = 0;
        if (w.size() != 2 || !ToNumber(w[1], nSeconds)) return error("usage: wait-cut SECONDS");
        // wait_for gives the mutex up while it waits, so operations go on and CutPower can wake
        // it. A cut that came earlier is answered at once.
        std::unique_lock lock(m_mutex);
        if (!m_cut.wait_for(lock, std::chrono::seconds(nSeconds), [this] { return !m_bPowered; }))
            return error("timeout");
        return cutReport();
    }
    if (cmd == "cut-at") {
        // cut-at OP GLOB N [before|after]
        STrigger t;
        std::uint64_t n = 0;
        if (w.size() < 4 || w.size() > 5 || !IsOpName(w[1]) || !ToNumber(w[3], n) || n == 0 ||
            (w.size() == 5 && w[4] != "before" && w[4] != "after"))
            return error("usage: cut-at create|write|fsync|fsyncdir|rename|unlink|truncate|any GLOB N [before|after]");
        t.strOp = w[1];
        t.strGlob = w[2];
        t.nAt = int(n);
        t.bAfter = w.size() == 5 && w[4] == "after";
        std::lock_guard lock(m_mutex);
        m_trigger = t;
        return "ok armed\n";
    }
    if (cmd == "eio") {
        if (w.size() == 2 && w[1] == "clear") {
            std::lock_guard lock(m_mutex);
            m_errors.clear();
            return "ok\n";
        }
        SErrorRule r;
        std::uint64_t nDelay = 0;
        if (w.size() < 5 || w.size() > 6 || (w[1] != "read" && w[1] != "write" && w[1] != "both") ||
            !ToNumber(w[3], r.nFrom) || !ToNumber(w[4], r.nLength) ||
            (w.size() == 6 && (!ToNumber(w[5], nDelay) || nDelay > 60000)))
            return error("usage: eio read|write|both GLOB FROM LENGTH [DELAY_MS] | eio clear");
        r.nDelayMs = int(nDelay);
        r.bRead = w[1] != "write";
        r.bWrite = w[1] != "read";
        r.strGlob = w[2];
        {
            // The lock ends with this block because Uncache below takes it again.
            std::lock_guard lock(m_mutex);
            m_errors.push_back(r);
        }
        // What the kernel has cached of the files would be read without asking.
        if (r.bRead) Uncache(r.strGlob);
        return "ok\n";
    }
    if (cmd == "uncache") {
        if (w.size() != 2) return error("usage: uncache GLOB");
        Uncache(w[1]);
        return "ok\n";
    }
    if (cmd == "capacity") {
        // BYTES, +BYTES (that much more than is used now) or none.
        std::uint64_t n = 0;
        const bool bMore = w.size() == 2 && w[1].size() > 1 && w[1][0] == '+';
        if (w.size() != 2 || (w[1] != "none" && !ToNumber(bMore ? w[1].substr(1) : w[1], n)))
            return error("usage: capacity BYTES|+BYTES|none");
        std::lock_guard lock(m_mutex);
        // For "none" n is still 0, which switches the limit off. With 8192 used, "+4096" sets
        // 12288.
        m_nCapacity = bMore ? m_nUsed + n : n;
        return "ok used " + std::to_string(m_nUsed) + "\n";
    }
    if (cmd == "disk") {
        SDiskParams params;
        if (w.size() != 2 || !DiskParamsFor(w[1], params)) return error("usage: disk none|hdd|usb");
        m_disk.Set(params);
        return "ok\n";
    }
    if (cmd == "report") return Report(w.size() > 1 ? w[1] : std::string("*"));
    if (cmd == "reset") {
        // The counts start again; what was written since the mount stays known,
        // so that reading it back later is not counted as reading old data.
        std::lock_guard lock(m_mutex);
        for (auto& [ino, s] : m_stats) s.nWritten = s.nRead = s.nOldRead = 0;
        return "ok\n";
    }
    return error("unknown command " + cmd);
}

// ---- the table libfuse calls

fuse_operations CFaultFs::Operations() const {
    // libfuse takes plain function pointers, so the lambdas capture nothing and find the object
    // through Fs(). The methods return negative errno values on failure, as libfuse expects, and
    // these pass through unchanged.
    fuse_operations ops {};
    ops.init = [](fuse_conn_info* conn, fuse_config* cfg) -> void* {
        cfg->use_ino = 1;
        // Without this libfuse would turn the unlink of an open file into a rename to a hidden
        // name, and both the triggers and the log of names would see a rename in place of a
        // removal.
        cfg->hard_remove = 1;
        cfg->nullpath_ok = 0;
        cfg->kernel_cache = 0;
        cfg->auto_cache = 0;
        cfg->negative_timeout = 0;
        // What the kernel writes comes here at once: a power cut loses only what
        // the file system itself holds.
        conn->want &= ~unsigned(FUSE_CAP_WRITEBACK_CACHE);
        if (Fs().Options().nMaxReadahead >= 0) conn->max_readahead = unsigned(Fs().Options().nMaxReadahead);
        return nullptr;
    };
    ops.destroy = [](void*) { Fs().Destroy(); };
    ops.getattr = [](const char* p, struct stat* st, fuse_file_info* fi) { return Fs().GetAttr(p, st, fi); };
    ops.readlink = [](const char* p, char* b, size_t n) { return Fs().ReadLink(p, b, n); };
    ops.mknod = [](const char* p, mode_t m, dev_t d) { return Fs().MakeNode(p, m, d); };
    ops.mkdir = [](const char* p, mode_t m) { return Fs().MakeDir(p, m); };
    ops.unlink = [](const char* p) { return Fs().Unlink(p); };
    ops.rmdir = [](const char* p) { return Fs().RemoveDir(p); };
    ops.symlink = [](const char* t, const char* p) { return Fs().Symlink(t, p); };
    ops.rename = [](const char* f, const char* t, unsigned int fl) { return Fs().Rename(f, t, fl); };
    ops.link = [](const char* f, const char* t) { return Fs().Link(f, t); };
    ops.chmod = [](const char* p, mode_t m, fuse_file_info* fi) { return Fs().Chmod(p, m, fi); };
    ops.chown = [](const char* p, uid_t u, gid_t g, fuse_file_info* fi) { return Fs().Chown(p, u, g, fi); };
    ops.truncate = [](const char* p, off_t s, fuse_file_info* fi) { return Fs().Truncate(p, s, fi); };
    ops.utimens = [](const char* p, const struct timespec tv[2], fuse_file_info* fi) {
        return Fs().Utimens(p, tv, fi);
    };
    ops.open = [](const char* p, fuse_file_info* fi) { return Fs().Open(p, fi); };
    ops.create = [](const char* p, mode_t m, fuse_file_info* fi) { return Fs().Create(p, m, fi); };
    ops.read = [](const char* p, char* b, size_t n, off_t o, fuse_file_info* fi) {
        return Fs().Read(p, b, n, o, fi);
    };
    ops.write = [](const char* p, const char* b, size_t n, off_t o, fuse_file_info* fi) {
        return Fs().Write(p, b, n, o, fi);
    };
    ops.statfs = [](const char* p, struct statvfs* st) { return Fs().StatFs(p, st); };
    ops.release = [](const char* p, fuse_file_info* fi) { return Fs().Release(p, fi); };
    ops.fsync = [](const char* p, int d, fuse_file_info* fi) { return Fs().FSync(p, d, fi); };
    ops.opendir = [](const char* p, fuse_file_info* fi) { return Fs().OpenDir(p, fi); };
    ops.readdir = [](const char* p, void* b, fuse_fill_dir_t f, off_t o, fuse_file_info* fi,
                     fuse_readdir_flags fl) { return Fs().ReadDir(p, b, f, o, fi, fl); };
    ops.releasedir = [](const char* p, fuse_file_info* fi) { return Fs().ReleaseDir(p, fi); };
    ops.fsyncdir = [](const char* p, int d, fuse_file_info* fi) { return Fs().FSyncDir(p, d, fi); };
    ops.fallocate = [](const char* p, int m, off_t o, off_t l, fuse_file_info* fi) {
        return Fs().FAllocate(p, m, o, l, fi);
    };
    return ops;
}
