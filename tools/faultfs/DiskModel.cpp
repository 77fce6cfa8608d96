#include "tools/faultfs/DiskModel.h"

#include <algorithm>

namespace {

// A write reaches the disk in pieces of at most this, so that a read waits for
// one piece, not for a whole file.
constexpr std::uint64_t kChunkBytes = 1 << 20;
// The disk may make up this much of a sleep that overshot.
constexpr auto kCatchUp = std::chrono::milliseconds(2);
// As Linux's flusher does (dirty_expire_centisecs, dirty_writeback_centisecs):
// a file's writes wait in the cache until they are this old, or until more than
// half the cache's limit waits (dirty_background_ratio against dirty_ratio), or
// an fsync asks for them; the flusher looks again this often.
constexpr auto kExpire = std::chrono::seconds(30);
constexpr auto kFlusherWake = std::chrono::seconds(1);

}  // namespace

bool DiskParamsFor(const std::string& strName, SDiskParams& params) {
    params = SDiskParams{};
    params.strName = strName;
    // The system's cache of writes: what a desktop's page cache holds before the
    // writer is made to wait (a fifth of a few GB of free memory).
    params.nCacheBytes = std::uint64_t(512) << 20;
    // What it keeps of what it wrote, so that reading back what was just written
    // (a BitTorrent client hashing its pieces) needs no disk. The kernel keeps it
    // above this file system too, but drops it whenever a file's time changes.
    params.nCleanBytes = std::uint64_t(1) << 30;
    if (strName == "none") return true;
    if (strName == "hdd") {
        params.dSeekMs = 8;
        params.nNearBytes = 1 << 20;
        params.dBytesPerSecond = 120e6;
        return true;
    }
    if (strName == "usb") {
        params.dBytesPerSecond = 20e6;
        return true;
    }
    return false;
}

CDiskModel::CDiskModel() : m_drainer([this] { Drain(); }) {}

CDiskModel::~CDiskModel() {
    Stop();
    m_drainer.join();
}

void CDiskModel::Set(const SDiskParams& params) {
    std::lock_guard lock(m_mutex);
    m_params = params;
    if (m_params.dBytesPerSecond <= 0) ForgetAll();
    m_changed.notify_all();
}

SDiskParams CDiskModel::Params() const {
    std::lock_guard lock(m_mutex);
    return m_params;
}

CDiskModel::SCounters CDiskModel::Counters() const {
    std::lock_guard lock(m_mutex);
    SCounters c = m_counters;
    c.nWaiting = m_nWaiting;
    return c;
}

CDiskModel::Clock::duration CDiskModel::Cost(Ino ino, std::uint64_t nOffset, std::uint64_t nLength,
                                             bool bWrite) {
    std::lock_guard lock(m_mutex);
    const SDiskParams& params = m_params;
    if (params.dBytesPerSecond <= 0) return Clock::duration::zero();
    const std::uint64_t nDistance =
        nOffset > m_head.second ? nOffset - m_head.second : m_head.second - nOffset;
    double dSeconds = double(nLength) / params.dBytesPerSecond;
    if (params.dSeekMs > 0 && (ino != m_head.first || nDistance > params.nNearBytes)) {
        dSeconds += params.dSeekMs / 1000;
        ++m_counters.nSeeks;
    }
    m_head = {ino, nOffset + nLength};
    m_counters.dBusyMs += dSeconds * 1000;
    (bWrite ? m_counters.nWritten : m_counters.nRead) += nLength;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dSeconds));
}

void CDiskModel::Spend(Clock::duration cost) {
    const Clock::time_point start = std::max(Clock::now() - kCatchUp, m_diskFree);
    m_diskFree = start + cost;
    std::this_thread::sleep_until(m_diskFree);
}

bool CDiskModel::Cached(Ino ino, std::uint64_t nOffset, std::uint64_t nLength) const {
    // Still waiting to be written, in one range.
    auto it = m_queue.upper_bound({ino, nOffset});
    if (it != m_queue.begin()) {
        --it;
        if (it->first.first == ino && it->first.second <= nOffset && it->second >= nOffset + nLength)
            return true;
    }
    // Written and kept, in consecutive pieces.
    std::uint64_t nAt = nOffset;
    auto c = m_clean.upper_bound({ino, nAt});
    if (c == m_clean.begin()) return false;
    --c;
    while (c != m_clean.end() && c->first.first == ino && c->first.second <= nAt) {
        nAt = std::max(nAt, c->second);
        if (nAt >= nOffset + nLength) return true;
        ++c;
    }
    return false;
}

void CDiskModel::KeepClean(Ino ino, std::uint64_t nOffset, std::uint64_t nLength) {
    if (m_params.nCleanBytes == 0) return;
    const Key key{ino, nOffset};
    if (const auto it = m_clean.find(key); it != m_clean.end()) {
        m_nClean -= it->second - nOffset;
        m_clean.erase(it);
    }
    m_clean.emplace(key, nOffset + nLength);
    m_cleanOrder.push_back(key);
    m_nClean += nLength;
    while (m_nClean > m_params.nCleanBytes && !m_cleanOrder.empty()) {
        const Key oldest = m_cleanOrder.front();
        m_cleanOrder.pop_front();
        if (const auto it = m_clean.find(oldest); it != m_clean.end()) {
            m_nClean -= it->second - oldest.second;
            m_clean.erase(it);
        }
    }
}

void CDiskModel::DropClean(Ino ino) {
    auto it = m_clean.lower_bound({ino, 0});
    while (it != m_clean.end() && it->first.first == ino) {
        m_nClean -= it->second - it->first.second;
        it = m_clean.erase(it);
    }
}

void CDiskModel::Uncache(Ino ino) {
    std::lock_guard lock(m_mutex);
    DropClean(ino);
}

void CDiskModel::Read(Ino ino, std::uint64_t nOffset, std::uint64_t nLength) {
    {
        std::lock_guard lock(m_mutex);
        if (m_params.dBytesPerSecond <= 0 || m_bStop || nLength == 0) return;
        if (Cached(ino, nOffset, nLength)) return;  // no disk needed
    }
    std::lock_guard head(m_headMutex);
    Spend(Cost(ino, nOffset, nLength, false));
}

void CDiskModel::Wrote(Ino ino, std::uint64_t nOffset, std::uint64_t nLength) {
    std::unique_lock lock(m_mutex);
    if (m_params.dBytesPerSecond <= 0 || m_bStop || nLength == 0) return;
    std::uint64_t nBegin = nOffset, nEnd = nOffset + nLength;
    auto it = m_queue.upper_bound({ino, nBegin});
    if (it != m_queue.begin()) {
        auto prev = std::prev(it);
        if (prev->first.first == ino && prev->second >= nBegin) {
            nBegin = prev->first.second;
            nEnd = std::max(nEnd, prev->second);
            m_nWaiting -= prev->second - prev->first.second;
            it = m_queue.erase(prev);
        }
    }
    while (it != m_queue.end() && it->first.first == ino && it->first.second <= nEnd) {
        nEnd = std::max(nEnd, it->second);
        m_nWaiting -= it->second - it->first.second;
        it = m_queue.erase(it);
    }
    m_queue.emplace(Key{ino, nBegin}, nEnd);
    m_dirtySince.emplace(ino, Clock::now());
    m_nWaiting += nEnd - nBegin;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_bStop || m_nWaiting <= m_params.nCacheBytes; });
}

void CDiskModel::Sync(Ino ino) {
    std::unique_lock lock(m_mutex);
    if (m_params.dBytesPerSecond <= 0 || m_bStop) return;
    auto hasWrites = [this, ino] { return HasWrites(ino) || (m_bInFlight && m_nInFlight == ino); };
    ++m_syncs[ino];
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_bStop || !hasWrites(); });
    if (--m_syncs[ino] == 0) m_syncs.erase(ino);
}

void CDiskModel::Forget(Ino ino) {
    std::lock_guard lock(m_mutex);
    auto it = m_queue.lower_bound({ino, 0});
    while (it != m_queue.end() && it->first.first == ino) {
        m_nWaiting -= it->second - it->first.second;
        it = m_queue.erase(it);
    }
    m_dirtySince.erase(ino);
    DropClean(ino);
    m_changed.notify_all();
}

// Under m_mutex: nothing waits to be written, nothing is kept.
void CDiskModel::ForgetAll() {
    m_queue.clear();
    m_dirtySince.clear();
    m_clean.clear();
    m_cleanOrder.clear();
    m_nClean = 0;
    m_nWaiting = 0;
}

void CDiskModel::Stop() {
    std::lock_guard lock(m_mutex);
    m_bStop = true;
    ForgetAll();
    m_changed.notify_all();
}

bool CDiskModel::HasWrites(Ino ino) const {
    const auto it = m_queue.lower_bound({ino, 0});
    return it != m_queue.end() && it->first.first == ino;
}

// The first waiting write to go to the disk now, or m_queue.end() when the
// cache may keep them all a while longer: a file whose fsync waits goes first,
// then a file whose writes have waited too long, then (over the background
// share) the sweep goes on from the head.
std::map<CDiskModel::Key, std::uint64_t>::iterator CDiskModel::NextWrite() {
    auto inFile = [this](Ino ino) {
        auto it = m_queue.lower_bound({ino, m_head.first == ino ? m_head.second : 0});
        if (it == m_queue.end() || it->first.first != ino) it = m_queue.lower_bound({ino, 0});
        return it != m_queue.end() && it->first.first == ino ? it : m_queue.end();
    };
    for (const auto& [ino, n] : m_syncs)
        if (const auto it = inFile(ino); it != m_queue.end()) return it;
    const Clock::time_point now = Clock::now();
    for (const auto& [ino, since] : m_dirtySince)
        if (now - since >= kExpire)
            if (const auto it = inFile(ino); it != m_queue.end()) return it;
    if (m_nWaiting <= m_params.nCacheBytes / 2) return m_queue.end();
    auto it = m_queue.lower_bound(m_head);
    return it == m_queue.end() ? m_queue.begin() : it;
}

void CDiskModel::Drain() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        auto it = m_queue.end();
        m_changed.wait_for(lock, kFlusherWake, [&] {
            if (m_bStop || m_queue.empty()) return m_bStop;
            it = NextWrite();
            return it != m_queue.end();
        });
        if (m_bStop) return;
        if (it == m_queue.end()) continue;
        const Ino ino = it->first.first;
        const std::uint64_t nBegin = it->first.second, nEnd = it->second;
        const std::uint64_t nLength = std::min(kChunkBytes, nEnd - nBegin);
        m_queue.erase(it);
        if (nBegin + nLength < nEnd) m_queue.emplace(Key{ino, nBegin + nLength}, nEnd);
        if (!HasWrites(ino)) m_dirtySince.erase(ino);
        m_nWaiting -= nLength;
        m_bInFlight = true;
        m_nInFlight = ino;
        lock.unlock();
        {
            std::lock_guard head(m_headMutex);
            Spend(Cost(ino, nBegin, nLength, true));
        }
        lock.lock();
        m_bInFlight = false;
        if (!m_bStop) KeepClean(ino, nBegin, nLength);
        m_changed.notify_all();
    }
}
