#pragma once
// A slow disk under the file system: one head that costs time to move and to
// transfer. Reads wait for the disk. Writes are taken at once, as a system's
// page cache takes them, and reach the disk later, as Linux's flusher writes
// them: once a file's writes are 30 s old, once more than half the cache's
// limit waits (then in the order of an elevator, by file and offset, sweeping
// on from where the head is), or when an fsync waits for them; a writer waits
// while more than the cache's limit is waiting to be written. Time is a clock of the disk's own,
// so that short sleeps that overshoot do not add up.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

using Ino = std::uint64_t;

struct SDiskParams {
    std::string strName = "none";
    double dSeekMs = 0;              // a move of the head beyond nNearBytes
    std::uint64_t nNearBytes = 0;    // within this, the next block is read on
    double dBytesPerSecond = 0;      // 0: no model, everything at once
    std::uint64_t nCacheBytes = 0;   // writes the system holds before writers wait
    std::uint64_t nCleanBytes = 0;   // what it keeps of what it has written, for reads
};

// "none", "hdd" (8 ms beyond 1 MiB, 120 MB/s) or "usb" (20 MB/s); false for another name.
bool DiskParamsFor(const std::string& strName, SDiskParams& params);

class CDiskModel {
public:
    CDiskModel();
    ~CDiskModel();

    void Set(const SDiskParams& params);
    SDiskParams Params() const;

    void Read(Ino ino, std::uint64_t nOffset, std::uint64_t nLength);
    void Wrote(Ino ino, std::uint64_t nOffset, std::uint64_t nLength);
    void Sync(Ino ino);
    // The file is gone: what it still had to write is not written.
    void Forget(Ino ino);
    // The system's cache drops what it keeps of the file: its next reads go to the disk.
    void Uncache(Ino ino);
    // The power is gone: nothing more is written and nobody waits.
    void Stop();

    // What the disk has done so far by its own clock: time busy, head moves,
    // bytes transferred each way.
    struct SCounters {
        double dBusyMs = 0;
        std::uint64_t nSeeks = 0, nRead = 0, nWritten = 0, nWaiting = 0;
    };
    SCounters Counters() const;

private:
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<Ino, std::uint64_t>;  // file, offset

    void Drain();
    void ForgetAll();
    bool HasWrites(Ino ino) const;
    bool Cached(Ino ino, std::uint64_t nOffset, std::uint64_t nLength) const;
    void KeepClean(Ino ino, std::uint64_t nOffset, std::uint64_t nLength);
    void DropClean(Ino ino);
    std::map<Key, std::uint64_t>::iterator NextWrite();
    // The time the head needs for this transfer, moving it there.
    Clock::duration Cost(Ino ino, std::uint64_t nOffset, std::uint64_t nLength, bool bWrite);
    // Waits for the disk's clock to pass the transfer's end.
    void Spend(Clock::duration cost);

    mutable std::mutex m_mutex;  // all but the disk's clock; taken after m_headMutex
    std::condition_variable m_changed;
    SDiskParams m_params;
    std::map<Key, std::uint64_t> m_queue;  // waiting writes: start -> end
    std::map<Ino, Clock::time_point> m_dirtySince;  // files with waiting writes: since when
    std::map<Key, std::uint64_t> m_clean;  // written and still cached: start -> end
    std::deque<Key> m_cleanOrder;          // ... oldest first
    std::uint64_t m_nClean = 0;
    std::uint64_t m_nWaiting = 0;
    std::map<Ino, int> m_syncs;            // files whose fsync waits
    Key m_head{0, 0};           // where the last transfer ended
    bool m_bInFlight = false;   // a write of m_nInFlight is on its way to the disk
    Ino m_nInFlight = 0;
    bool m_bStop = false;
    SCounters m_counters;

    std::mutex m_headMutex;  // one transfer at a time; guards m_diskFree
    Clock::time_point m_diskFree = Clock::now();
    std::thread m_drainer;
};
