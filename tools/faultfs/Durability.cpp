/*
 * Holds back, for a folder written through at once, the state that files and names had at their
 * last sync, and can restore it. A change to a file must be reported before it happens, so that
 * Dirty and Preserve can still read the old state from the descriptor. Name changes wait in
 * m_pending until a sync lets Apply enter them in m_folders. Start comes first, since it fills
 * m_folders with what is there. Cut first puts file contents back, then rebuilds the tree from
 * m_folders, and drops both records.
 */
#include "tools/faultfs/Durability.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace {

constexpr std::uint64_t kBlock = 4096;

struct SEntry {
    std::string strPath;
    Ino nParent;
    std::string strName;
    struct stat st;
    int nDepth;
};

// Every entry under the folder rel (relative to rootfd), parents before
// children. False when a folder cannot be read.
bool Walk(int nRootFd, const std::string& strRel, Ino nParent, int nDepth,
          const std::function<void(const SEntry&)>& visit) {
    const int fd = openat(nRootFd, strRel.empty() ? "." : strRel.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    // The listing is copied and the folder closed before visit or the recursion runs, so the walk
    // holds one descriptor at a time however deep the tree is.
    std::vector<SEntry> entries;
    while (const dirent* d = readdir(dir)) {
        if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, "..")) continue;
        SEntry e;
        e.strName = d->d_name;
        e.strPath = strRel.empty() ? e.strName : strRel + "/" + e.strName;
        e.nParent = nParent;
        e.nDepth = nDepth;
        if (fstatat(dirfd(dir), d->d_name, &e.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        entries.push_back(std::move(e));
    }
    closedir(dir);
    bool bOk = true;
    for (const SEntry& e : entries) {
        visit(e);
        if (S_ISDIR(e.st.st_mode)) bOk &= Walk(nRootFd, e.strPath, e.st.st_ino, nDepth + 1, visit);
    }
    return bOk;
}

bool WriteAllAt(int fd, const std::string& data, std::uint64_t nOffset) {
    std::size_t nDone = 0;
    while (nDone < data.size()) {
        const ssize_t n = pwrite(fd, data.data() + nDone, data.size() - nDone, off_t(nOffset + nDone));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        nDone += std::size_t(n);
    }
    return true;
}

bool ReadAllAt(int fd, std::string& data, std::uint64_t nOffset) {
    std::size_t nDone = 0;
    while (nDone < data.size()) {
        const ssize_t n = pread(fd, data.data() + nDone, data.size() - nDone, off_t(nOffset + nDone));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {  // short file: the rest reads as zeros
            std::fill(data.begin() + std::ptrdiff_t(nDone), data.end(), '\0');
            return true;
        }
        nDone += std::size_t(n);
    }
    return true;
}

}  // namespace

bool WalkTree(int nRootFd, const std::function<void(const std::string&, const struct stat&)>& visit) {
    return Walk(nRootFd, "", 0, 0, [&](const SEntry& e) { visit(e.strPath, e.st); });
}

bool RemoveTree(int nDirFd, const std::string& strPath) {
    struct stat st {};
    if (fstatat(nDirFd, strPath.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return unlinkat(nDirFd, strPath.c_str(), 0) == 0;
    const int fd = openat(nDirFd, strPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    // Names are gathered first because removing entries while readdir runs may make it miss some.
    // A failure does not stop the loop, but the folder then stays and the result is false.
    std::vector<std::string> names;
    while (const dirent* d = readdir(dir))
        if (std::strcmp(d->d_name, ".") && std::strcmp(d->d_name, "..")) names.emplace_back(d->d_name);
    bool bOk = true;
    for (const std::string& name : names) bOk &= RemoveTree(dirfd(dir), name);
    closedir(dir);
    return bOk && unlinkat(nDirFd, strPath.c_str(), AT_REMOVEDIR) == 0;
}

CDurability::CDurability(int nRootFd, std::string strAttic, bool bOrderedNames)
    : m_nRootFd(nRootFd), m_strAttic(std::move(strAttic)), m_bOrderedNames(bOrderedNames) {}

bool CDurability::Start(std::string& strError) {
    struct stat st {};
    if (fstat(m_nRootFd, &st) != 0) {
        strError = std::strerror(errno);
        return false;
    }
    // An attic left by a file system that ended without its end: what it held
    // was removed.
    RemoveTree(m_nRootFd, m_strAttic);
    m_nRoot = st.st_ino;
    m_folders.clear();
    m_folders[m_nRoot];
    const bool bOk = Walk(m_nRootFd, "", m_nRoot, 0, [this](const SEntry& e) {
        m_folders[e.nParent][e.strName] = e.st.st_ino;
        if (S_ISDIR(e.st.st_mode)) m_folders[e.st.st_ino];
    });
    if (!bOk) strError = "a folder of the backing folder cannot be read";
    return bOk;
}

// Snapshot of a file before its first change since the sync. Later calls return the same record,
// so size, mode and times stay those of the sync. This holds only if the call precedes the change,
// while fstat still sees the old values.
CDurability::SFile& CDurability::Dirty(Ino ino, int fd) {
    auto it = m_dirty.find(ino);
    if (it != m_dirty.end()) return it->second;
    SFile file;
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        file.nSize = std::uint64_t(st.st_size);
        file.atime = st.st_atim;
        file.mtime = st.st_mtim;
        file.mode = st.st_mode & 07777;
    }
    return m_dirty.emplace(ino, std::move(file)).first->second;
}

// Keeps a block as it was at the sync, once: a second change must not replace the old bytes with
// newer ones. Blocks at or past the synced size are skipped. The last one is kept short: with
// nSize 10000, block 2 begins at 8192 and keeps 1808 bytes.
void CDurability::Preserve(SFile& file, int fd, std::uint64_t nBlock) {
    const std::uint64_t nBegin = nBlock * kBlock;
    if (nBegin >= file.nSize || file.preimages.count(nBlock)) return;
    const std::uint64_t nEnd = std::min(nBegin + kBlock, file.nSize);
    // SEEK_DATA gives the next data at or after nBegin. When that lies past the block, or there is
    // none, the block is a hole and is noted as one, so that Cut gives it back without allocating
    // space.
    const off_t nData = lseek(fd, off_t(nBegin), SEEK_DATA);
    if (nData < 0 || std::uint64_t(nData) >= nEnd) {
        file.preimages.emplace(nBlock, std::nullopt);
        return;
    }
    std::string data(nEnd - nBegin, '\0');
    ReadAllAt(fd, data, nBegin);
    file.preimages.emplace(nBlock, std::move(data));
}

void CDurability::BeforeWrite(Ino ino, int fd, std::uint64_t nOffset, std::uint64_t nLength) {
    // Zero length must stop here: nOffset + nLength - 1 below would wrap at offset 0.
    if (nLength == 0) return;
    SFile& file = Dirty(ino, fd);
    for (std::uint64_t b = nOffset / kBlock; b <= (nOffset + nLength - 1) / kBlock; ++b) {
        // Past the synced size there are no old bytes, so a long append ends the loop early.
        // Writing 5000 bytes at 4000 touches blocks 0 to 2; if the file was 4096 long, only block
        // 0 is kept.
        if (b * kBlock >= file.nSize) break;
        Preserve(file, fd, b);
    }
    file.unsynced.Add(nOffset, nOffset + nLength);
}

// Begins with the block that holds the new end, as its tail is lost too: cutting 10000 bytes to
// 5000 keeps blocks 1 and 2.
void CDurability::BeforeTruncate(Ino ino, int fd, std::uint64_t nNewSize) {
    SFile& file = Dirty(ino, fd);
    for (std::uint64_t b = nNewSize / kBlock; b * kBlock < file.nSize; ++b) Preserve(file, fd, b);
    file.unsynced.CutFrom(nNewSize);
}

void CDurability::BeforeAttributes(Ino ino, int fd) { Dirty(ino, fd); }

// Size 0 makes Preserve skip every later block, so a cut before the first sync leaves the file
// empty. Clearing the blocks covers a record already held under the same inode number.
void CDurability::Created(Ino ino, int fd) {
    SFile& file = Dirty(ino, fd);
    file.nSize = 0;
    file.preimages.clear();
}

// Forgetting the record is what makes the present bytes durable: with no entry in m_dirty, Cut
// leaves the file's content alone. The next change takes a new snapshot.
void CDurability::FileSynced(Ino ino) {
    m_dirty.erase(ino);
    if (!m_bOrderedNames) return;
    for (const SOp& op : m_pending) Apply(op);
    m_pending.clear();
}

std::uint64_t CDurability::UnsyncedBytes(Ino ino) const {
    const auto it = m_dirty.find(ino);
    return it == m_dirty.end() ? 0 : it->second.unsynced.Bytes();
}

void CDurability::Linked(Ino nParent, const std::string& strName, Ino nChild) {
    m_pending.push_back({{{nParent, strName, nChild}}, nChild});
}

void CDurability::Unlinked(Ino nParent, const std::string& strName, Ino nChild) {
    m_pending.push_back({{{nParent, strName, 0}}, nChild});
}

void CDurability::Renamed(Ino nFromParent, const std::string& strFrom, Ino nToParent,
                          const std::string& strTo, Ino nChild) {
    m_pending.push_back({{{nFromParent, strFrom, 0}, {nToParent, strTo, nChild}}, nChild});
}

// Edits run in their order: a rename takes the old name away, then sets the new one, replacing
// whatever target that name had.
void CDurability::Apply(const SOp& op) {
    for (const SEdit& e : op.edits) {
        if (e.nTarget == 0) m_folders[e.nFolder].erase(e.strName);
        else m_folders[e.nFolder][e.strName] = e.nTarget;
    }
}

void CDurability::FolderSynced(Ino nFolder) {
    // Back to front: an operation taken takes the earlier ones on its file along.
    std::vector<bool> take(m_pending.size(), false);
    std::set<Ino> children;
    // Example: op 0 makes a file in folder 1, op 1 moves it to folder 2. A sync of folder 2 takes
    // op 1, which adds the file to children, and then op 0, although that one names only folder 1.
    // Front to back, op 0 would have been passed over already.
    for (std::size_t i = m_pending.size(); i-- > 0;) {
        const SOp& op = m_pending[i];
        const bool bHere = std::any_of(op.edits.begin(), op.edits.end(),
                                       [&](const SEdit& e) { return e.nFolder == nFolder; });
        if (bHere || children.count(op.nChild)) {
            take[i] = true;
            children.insert(op.nChild);
        }
    }
    std::vector<SOp> rest;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (take[i]) Apply(m_pending[i]);
        else rest.push_back(std::move(m_pending[i]));
    }
    m_pending = std::move(rest);
}

std::vector<SCutFile> CDurability::Cut(std::string& strError) {
    std::vector<SEntry> live;
    Walk(m_nRootFd, "", m_nRoot, 0, [&](const SEntry& e) { live.push_back(e); });
    std::map<std::string, SCutFile> files;
    std::unordered_map<Ino, std::string> pathOf;
    for (const SEntry& e : live) {
        // Attic entries are recorded too, before the skip below: a removed file whose removal was
        // not durable may come back, and then needs its old data as well.
        pathOf.try_emplace(e.st.st_ino, e.strPath);
        if (!S_ISREG(e.st.st_mode) || e.strPath.rfind(m_strAttic, 0) == 0) continue;
        SCutFile& f = files[e.strPath];
        f.strPath = e.strPath;
        f.nLiveBytes = std::uint64_t(e.st.st_blocks) * 512;
        f.nLiveSize = std::uint64_t(e.st.st_size);
    }

    // The data as it was at each file's last sync.
    for (const auto& [ino, file] : m_dirty) {
        const auto it = pathOf.find(ino);
        if (it == pathOf.end()) continue;
        const int fd = openat(m_nRootFd, it->second.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // The size goes first: it drops what was appended and makes room for blocks that were cut
        // off. The times come last, since the writes in between change them.
        bool bOk = ftruncate(fd, off_t(file.nSize)) == 0;
        for (const auto& [nBlock, data] : file.preimages) {
            const std::uint64_t nBegin = nBlock * kBlock;
            if (data) {
                bOk &= WriteAllAt(fd, *data, nBegin);
            } else {
                const std::uint64_t nLength = std::min(kBlock, file.nSize - nBegin);
                bOk &= fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(nBegin),
                                 off_t(nLength)) == 0;
            }
        }
        bOk &= fchmod(fd, file.mode) == 0;
        const struct timespec times[2] = {file.atime, file.mtime};
        bOk &= futimens(fd, times) == 0;
        close(fd);
        if (!bOk) strError = "a file could not be put back as it was: " + it->second;
    }

    // The names as they were at each folder's last sync: every entry to a stage
    // named by its inode (deepest first, so that a folder goes empty), then each
    // durable name back from there, folders before what they hold.
    mkdirat(m_nRootFd, m_strAttic.c_str(), 0700);
    const std::string stage = m_strAttic + "/stage";
    mkdirat(m_nRootFd, stage.c_str(), 0700);
    std::vector<const SEntry*> order;
    for (const SEntry& e : live)
        if (e.strPath != m_strAttic) order.push_back(&e);
    std::stable_sort(order.begin(), order.end(),
                     [](const SEntry* a, const SEntry* b) { return a->nDepth > b->nDepth; });
    std::unordered_map<Ino, std::string> staged;
    int nSeq = 0;
    for (const SEntry* e : order) {
        // The counter keeps two hard links of one inode from landing on the same stage name;
        // staged remembers the first of them.
        const std::string to = stage + "/" + std::to_string(e->st.st_ino) + "-" + std::to_string(++nSeq);
        if (renameat(m_nRootFd, e->strPath.c_str(), m_nRootFd, to.c_str()) == 0)
            staged.try_emplace(e->st.st_ino, to);
    }
    std::unordered_map<Ino, std::string> placed;
    std::function<void(Ino, const std::string&)> place = [&](Ino nFolder, const std::string& strPath) {
        const auto folder = m_folders.find(nFolder);
        if (folder == m_folders.end()) return;
        for (const auto& [name, child] : folder->second) {
            const std::string dest = strPath.empty() ? name : strPath + "/" + name;
            // An inode is moved out of the stage once; its further durable names become hard links
            // to the place it went.
            if (const auto p = placed.find(child); p != placed.end()) {
                linkat(m_nRootFd, p->second.c_str(), m_nRootFd, dest.c_str(), 0);
                continue;
            }
            const auto s = staged.find(child);
            if (s == staged.end()) continue;
            if (renameat(m_nRootFd, s->second.c_str(), m_nRootFd, dest.c_str()) != 0) {
                strError = "a name could not be put back: " + dest;
                continue;
            }
            placed.emplace(child, dest);
            if (m_folders.count(child)) place(child, dest);
        }
    };
    place(m_nRoot, "");
    // What is still staged had no durable name and goes with the attic.
    if (!RemoveTree(m_nRootFd, m_strAttic)) strError = "the attic could not be removed";

    // Paths seen only before the cut keep 0 durable bytes; paths that came back with it get a new
    // entry with 0 live bytes.
    Walk(m_nRootFd, "", m_nRoot, 0, [&](const SEntry& e) {
        if (!S_ISREG(e.st.st_mode)) return;
        SCutFile& f = files[e.strPath];
        f.strPath = e.strPath;
        f.nDurableBytes = std::uint64_t(e.st.st_blocks) * 512;
        f.nDurableSize = std::uint64_t(e.st.st_size);
    });
    m_pending.clear();
    m_dirty.clear();
    std::vector<SCutFile> out;
    for (auto& [path, f] : files) out.push_back(std::move(f));
    return out;
}

void CDurability::End() { RemoveTree(m_nRootFd, m_strAttic); }
