#pragma once
// What of a backing folder would survive a power cut. Everything that reaches
// the backing folder is written through at once; beside it this keeps what the
// disk would hold if the power went now: each file's data and attributes as of
// its last fsync (the old bytes of what was overwritten since, kept aside),
// and each folder's names as of its last fsync (names created, renamed or
// removed since are a log of pending operations). Removed files and folders
// are kept in an attic inside the backing folder until the end, so that a name
// whose removal was not durable can come back. Cut() makes the backing folder
// hold exactly what was durable.
//
// The rules, strict as POSIX allows a file system to be:
// - fsync (or fdatasync) of a file makes its data, size and times durable, not
//   its name;
// - fsync of a folder makes durable every pending operation on a name in that
//   folder, and every earlier pending operation on the same file or folder (a
//   rename is one operation: both of its names go together);
// - a file whose name never became durable is gone after a cut, whatever was
//   synced of its data.
// With ordered names (a file system that journals its metadata in order, as
// NTFS does: a file's flush commits the journal up to it) a file's fsync also
// makes durable every pending name operation before it, in any folder.
// Not thread-safe: the caller serialises.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/faultfs/IntervalSet.h"

using Ino = std::uint64_t;

// A regular file's bytes before and after a cut.
struct SCutFile {
    std::string strPath;          // relative to the backing folder
    std::uint64_t nLiveBytes = 0;     // data allocated before the cut
    std::uint64_t nDurableBytes = 0;  // ... and after it (0: the file is gone)
    std::uint64_t nLiveSize = 0, nDurableSize = 0;
};

class CDurability {
public:
    // The backing folder as an open directory and its path; the attic's name
    // inside it.
    CDurability(int nRootFd, std::string strAttic, bool bOrderedNames = false);

    // Everything in the backing folder now is durable. False with a message
    // when it cannot be read.
    bool Start(std::string& strError);

    // Before a change reaches the file open (readable) at fd.
    void BeforeWrite(Ino ino, int fd, std::uint64_t nOffset, std::uint64_t nLength);
    void BeforeTruncate(Ino ino, int fd, std::uint64_t nNewSize);
    void BeforeAttributes(Ino ino, int fd);
    // A file made now: durable, it would be empty.
    void Created(Ino ino, int fd);
    void FileSynced(Ino ino);

    // Names. nChild is the file or folder the name is for.
    void Linked(Ino nParent, const std::string& strName, Ino nChild);
    void Unlinked(Ino nParent, const std::string& strName, Ino nChild);
    void Renamed(Ino nFromParent, const std::string& strFrom, Ino nToParent,
                 const std::string& strTo, Ino nChild);
    void FolderSynced(Ino nFolder);

    // Bytes written since the file's last sync (0 for a file synced or unknown).
    std::uint64_t UnsyncedBytes(Ino ino) const;
    std::size_t PendingNames() const { return m_pending.size(); }

    // The power cut: the backing folder is made what was durable and the attic
    // goes. Returns each regular file's bytes before and after.
    std::vector<SCutFile> Cut(std::string& strError);
    // A clean end: what is in the backing folder stays, the attic goes.
    void End();

private:
    struct SFile {
        std::uint64_t nSize = 0;
        struct timespec atime {}, mtime {};
        mode_t mode = 0600;
        // Old content of 4 KiB blocks overwritten since the sync; nullopt: a hole.
        std::map<std::uint64_t, std::optional<std::string>> preimages;
        CIntervalSet unsynced;
    };
    struct SEdit {
        Ino nFolder;
        std::string strName;
        Ino nTarget;  // 0: the name is removed
    };
    struct SOp {
        std::vector<SEdit> edits;
        Ino nChild;
    };

    SFile& Dirty(Ino ino, int fd);
    void Preserve(SFile& file, int fd, std::uint64_t nBlock);
    void Apply(const SOp& op);

    int m_nRootFd;
    std::string m_strAttic;
    bool m_bOrderedNames;
    Ino m_nRoot = 0;
    // Durable names: folder -> name -> file or folder.
    std::unordered_map<Ino, std::map<std::string, Ino>> m_folders;
    std::vector<SOp> m_pending;
    // Files changed since their last sync, with what they were then.
    std::unordered_map<Ino, SFile> m_dirty;
};

// Removes the entry at path (relative to dirfd) with everything under it.
bool RemoveTree(int nDirFd, const std::string& strPath);

// Calls visit for every entry under the folder (parents before what they hold)
// with its path relative to the folder. False when a folder could not be read.
bool WalkTree(int nRootFd, const std::function<void(const std::string&, const struct stat&)>& visit);
