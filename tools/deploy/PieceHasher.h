#pragma once
#include <libtorrent/sha1_hash.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lt = libtorrent;

// One file to hash in pieces of nPieceLength bytes (the last one may be shorter).
struct HashJob {
    std::string strPath;
    std::int64_t nBytes;
    int nPieceLength;
};

// Bytes hashed so far and in all; called on the calling thread a few times a second
// and once at the end.
using HashProgress = std::function<void(std::int64_t nDone, std::int64_t nTotal)>;

// The SHA-1 of every piece of every job, in order, hashed by nThreads threads at
// once (each reads its own pieces with pread, one piece buffer each). False with
// *pError when a file cannot be read, is shorter than its job says, or changes
// its size or modification time while it is read.
bool HashPieces(const std::vector<HashJob>& jobs, int nThreads, const HashProgress& progress,
                std::vector<std::vector<lt::sha1_hash>>* pHashes, std::string* pError);
