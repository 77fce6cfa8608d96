/*
 * Hashes files piece by piece on several threads. HashPieces opens and measures every file first
 * and numbers all pieces in one sequence; the threads then draw numbers from a shared counter, so
 * large and small files spread evenly over them. Each result has its own slot, sized beforehand,
 * so only the error text needs a lock. The calling thread reports progress meanwhile, joins the
 * threads and then checks that no file changed before it closes them.
 */
#include "tools/deploy/PieceHasher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libtorrent/hasher.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

struct OpenJob {
    int fd = -1;
    struct stat before {};
    std::int64_t nFirstPiece = 0;  // index of the job's first piece among all pieces
    int nPieces = 0;
};

// Times are compared down to the nanosecond, so that a write within the same second can show too.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino;
}

// Reads exactly len bytes at offset; false at a short file or an error.
bool ReadAt(int fd, char* buf, std::size_t len, std::int64_t offset) {
    while (len > 0) {
        // pread() takes its offset as an argument and leaves the file position alone, so threads
        // can share one descriptor. It may return less than asked, hence the loop.
        const ssize_t n = ::pread(fd, buf, len, offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the end of the file and leaves errno untouched, which the caller uses to tell
        // it from an error.
        if (n <= 0) return false;
        buf += n;
        len -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

}  // namespace

// Piece lengths must be above zero, since they are divided by. After a false return *pHashes may
// be partly filled.
bool HashPieces(const std::vector<HashJob>& jobs, int nThreads, const HashProgress& progress,
                std::vector<std::vector<lt::sha1_hash>>* pHashes, std::string* pError) {
    std::vector<OpenJob> open(jobs.size());
    // Descriptors start at -1, so this can be called at any stage and closes just those that were
    // opened.
    auto closeAll = [&open] {
        for (OpenJob& o : open)
            if (o.fd >= 0) ::close(o.fd);
    };
    std::int64_t nPieces = 0, nTotalBytes = 0;
    int nMaxPiece = 0;
    pHashes->assign(jobs.size(), {});
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const HashJob& job = jobs[i];
        OpenJob& o = open[i];
        o.fd = ::open(job.strPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (o.fd < 0 || ::fstat(o.fd, &o.before) != 0) {
            *pError = "cannot read " + job.strPath + ": " + std::strerror(errno);
            closeAll();
            return false;
        }
        // A longer file is refused as well as a shorter one, because the piece count below is
        // worked out from the job's size.
        if (o.before.st_size != job.nBytes) {
            *pError = job.strPath + " has " + std::to_string(o.before.st_size) + " bytes, not " +
                      std::to_string(job.nBytes);
            closeAll();
            return false;
        }
        o.nFirstPiece = nPieces;
        // Rounds up: 2,500,000 bytes in pieces of 1,048,576 make 3. The slots are made before any
        // thread starts, so no vector moves while threads write to it.
        o.nPieces = static_cast<int>((job.nBytes + job.nPieceLength - 1) / job.nPieceLength);
        (*pHashes)[i].resize(static_cast<std::size_t>(o.nPieces));
        nPieces += o.nPieces;
        nTotalBytes += job.nBytes;
        nMaxPiece = std::max(nMaxPiece, job.nPieceLength);
    }

    // Each thread takes the next piece of all until none is left or one fails.
    std::atomic<std::int64_t> nNext{0}, nDoneBytes{0};
    std::atomic<bool> bFailed{false};
    std::atomic<int> nRunning{0};
    std::mutex errorLock;
    auto work = [&] {
        std::vector<char> buf(static_cast<std::size_t>(nMaxPiece));
        for (;;) {
            const std::int64_t k = nNext++;
            if (k >= nPieces || bFailed) break;
            // Finds the last job that starts at or before piece k. With first pieces 0, 3 and 8, k
            // = 3 gives upper_bound index 2, less 1 is job 1, and its piece 3 - 3 = 0. A job
            // without pieces shares its start with the next one and is passed over.
            const std::size_t j = static_cast<std::size_t>(
                std::upper_bound(open.begin(), open.end(), k,
                                 [](std::int64_t v, const OpenJob& o) { return v < o.nFirstPiece; }) -
                open.begin() - 1);
            const HashJob& job = jobs[j];
            const int nPiece = static_cast<int>(k - open[j].nFirstPiece);
            const std::int64_t nAt = std::int64_t(nPiece) * job.nPieceLength;
            const std::size_t nLen = static_cast<std::size_t>(
                std::min<std::int64_t>(job.nPieceLength, job.nBytes - nAt));
            // Cleared so that a zero after a failed read can only mean that the file ended early.
            errno = 0;
            if (!ReadAt(open[j].fd, buf.data(), nLen, nAt)) {
                const std::lock_guard<std::mutex> lock(errorLock);
                // Several threads may fail at once; the first one writes the message and the
                // others leave it alone.
                if (!bFailed.exchange(true))
                    *pError = "cannot read " + job.strPath + " at byte " + std::to_string(nAt) +
                              ": " + (errno ? std::strerror(errno) : "the file ended early");
                break;
            }
            (*pHashes)[j][static_cast<std::size_t>(nPiece)] =
                lt::hasher(buf.data(), static_cast<int>(nLen)).final();
            nDoneBytes += static_cast<std::int64_t>(nLen);
        }
        --nRunning;
    };
    nThreads = std::max(1, nThreads);
    std::vector<std::thread> threads;
    // Set before the first thread starts, since a quick one could otherwise count down from zero.
    nRunning = nThreads;
    for (int i = 0; i < nThreads; ++i) threads.emplace_back(work);
    while (nRunning > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The count is looked at again after the sleep, so that a run that ended meanwhile gets
        // just the closing call below.
        if (progress && nRunning > 0) progress(nDoneBytes, nTotalBytes);
    }
    // Joined before the descriptors are examined and closed, as the threads read through them.
    for (std::thread& t : threads) t.join();
    if (progress) progress(nDoneBytes, nTotalBytes);  // the last word, however short the run

    // A file written to while it was read has no trustworthy hashes.
    for (std::size_t i = 0; i < jobs.size() && !bFailed; ++i) {
        struct stat after {};
        if (::fstat(open[i].fd, &after) != 0 || !SameFile(open[i].before, after)) {
            bFailed = true;
            *pError = jobs[i].strPath + " changed while it was hashed";
        }
    }
    closeAll();
    return !bFailed;
}
