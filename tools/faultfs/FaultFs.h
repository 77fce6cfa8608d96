#pragma once
// The test file system: a pass-through over a backing folder (libfuse's
// high-level interface) that can lose power and fail. See README.md.
#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/faultfs/DiskModel.h"
#include "tools/faultfs/Durability.h"
#include "tools/faultfs/IntervalSet.h"

struct SFaultFsOptions {
    std::string strBacking;
    bool bDurability = true;      // keep what is durable apart (off: a plain pass-through)
    bool bOrderedNames = false;   // a file's fsync makes every earlier name change durable
    SDiskParams disk;
    std::uint64_t nCapacity = 0;  // bytes; 0: the backing folder's own
    std::vector<std::string> peers;  // control sockets of file systems that lose power with this one
    int nMaxReadahead = -1;          // bytes the kernel reads ahead; -1: its own choice
};

class CFaultFs {
public:
    static CFaultFs& Instance();

    bool Open(const SFaultFsOptions& options, std::string& strError);
    fuse_operations Operations() const;
    const SFaultFsOptions& Options() const { return m_options; }
    void SetFuse(struct fuse* pFuse) { m_pFuse = pFuse; }

    // One control command (README.md); the answer's lines, the last "ok ..." or
    // "error ...".
    std::string Command(const std::string& strLine);

    // The file system's operations (the fuse_operations call these).
    int GetAttr(const char* path, struct stat* st, fuse_file_info* fi);
    int ReadLink(const char* path, char* buf, size_t size);
    int MakeNode(const char* path, mode_t mode, dev_t dev);
    int MakeDir(const char* path, mode_t mode);
    int Unlink(const char* path);
    int RemoveDir(const char* path);
    int Symlink(const char* target, const char* path);
    int Rename(const char* from, const char* to, unsigned int flags);
    int Link(const char* from, const char* to);
    int Chmod(const char* path, mode_t mode, fuse_file_info* fi);
    int Chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi);
    int Truncate(const char* path, off_t size, fuse_file_info* fi);
    int Utimens(const char* path, const struct timespec tv[2], fuse_file_info* fi);
    int Open(const char* path, fuse_file_info* fi);
    int Create(const char* path, mode_t mode, fuse_file_info* fi);
    int Read(const char* path, char* buf, size_t size, off_t off, fuse_file_info* fi);
    int Write(const char* path, const char* buf, size_t size, off_t off, fuse_file_info* fi);
    int StatFs(const char* path, struct statvfs* st);
    int Release(const char* path, fuse_file_info* fi);
    int FSync(const char* path, int datasync, fuse_file_info* fi);
    int OpenDir(const char* path, fuse_file_info* fi);
    int ReadDir(const char* path, void* buf, fuse_fill_dir_t filler, off_t off, fuse_file_info* fi,
                fuse_readdir_flags flags);
    int ReleaseDir(const char* path, fuse_file_info* fi);
    int FSyncDir(const char* path, int datasync, fuse_file_info* fi);
    int FAllocate(const char* path, int mode, off_t off, off_t len, fuse_file_info* fi);
    void Destroy();

private:
    struct SHandle {
        int fd;
        Ino ino;
        std::string strPath;  // at open, for the fault rules
    };
    struct SStats {
        std::uint64_t nWritten = 0, nRead = 0, nOldRead = 0;
        CIntervalSet written;  // written since the mount
    };
    struct SErrorRule {
        bool bRead, bWrite;
        std::string strGlob;
        std::uint64_t nFrom, nLength;
        int nDelayMs = 0;  // a failing disk retries before it gives up
    };
    struct STrigger {
        std::string strOp, strGlob;
        int nAt = 0, nSeen = 0;
        bool bAfter = false;
    };

    static std::string Rel(const char* path);
    bool Hidden(const std::string& rel) const;
    std::optional<struct stat> StatAt(const std::string& rel) const;
    Ino ParentIno(const std::string& rel) const;
    static std::string NameOf(const std::string& rel);
    // Whether the armed trigger fires at this operation (on rel, or on other for
    // a rename's source): the power goes before it or right after. Under m_mutex.
    static constexpr int kNone = 0, kBefore = 1, kAfter = 2;
    int Fires(const char* pszOp, const std::string& rel, const std::string& other = std::string());
    int RenameNow(const std::string& relFrom, const std::string& relTo, unsigned int flags);
    // The rule that fails this read or write, if one does: how long the disk
    // takes to give up (ms), or -1.
    int FailsWith(bool bWrite, const std::string& rel, std::uint64_t off, std::uint64_t len) const;
    // Whether the read or write goes through, after the failing disk's retries.
    bool Retried(bool bWrite, const std::string& rel, std::uint64_t off, std::uint64_t len);
    std::string AtticName(Ino ino);
    // A name removed: into the attic while its removal may not be durable.
    int RemoveEntry(const std::string& rel, bool bFolder);
    void Allocated(Ino ino, int fd);
    void Freed(Ino ino, const struct stat& st);
    std::uint64_t NewBytes(int fd, std::uint64_t off, std::uint64_t len) const;
    void CutPower(const std::string& strReason);  // under m_mutex
    std::string Report(const std::string& strGlob);
    // The kernel forgets what it has cached of the matching files: the next read comes here.
    void Uncache(const std::string& strGlob);

    SFaultFsOptions m_options;
    int m_nRootFd = -1;
    struct fuse* m_pFuse = nullptr;
    const std::string m_strAttic = ".faultfs-attic";

    mutable std::mutex m_mutex;
    std::condition_variable m_cut;
    bool m_bPowered = true;
    std::string m_strCutReason;
    std::vector<SCutFile> m_cutFiles;
    std::unique_ptr<CDurability> m_pDurability;
    std::unordered_map<Ino, SStats> m_stats;
    std::unordered_map<Ino, std::uint64_t> m_allocated;
    std::uint64_t m_nUsed = 0;
    std::uint64_t m_nCapacity = 0;
    std::vector<SErrorRule> m_errors;
    std::optional<STrigger> m_trigger;
    std::uint64_t m_nAtticSeq = 0;
    CDiskModel m_disk;
};
