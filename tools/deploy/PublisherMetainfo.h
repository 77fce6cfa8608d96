#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/deploy/DemoPayload.h"
#include "tools/deploy/PieceHasher.h"

// Metainfo files made from the publisher's own five payload files.

// The piece length for a file of nBytes: the smallest power of two from 32 KiB to
// 16 MiB that cuts the file into at most kMaxPiecesPerFile pieces (16 MiB for
// anything larger). Small metainfo files and pieces that a web seed serves in
// one short request, as common creators aim for (32 KiB is the smallest that
// common creators write); the demo's five files come out at the demo's piece
// lengths.
inline constexpr int kMinPieceLength = 32 * 1024;
inline constexpr int kMaxPieceLength = 16 * 1024 * 1024;
inline constexpr std::int64_t kMaxPiecesPerFile = 4096;
int ChoosePieceLength(std::int64_t nBytes);

// True for an http:// or https:// URL with a host.
bool IsHttpUrl(const std::string& strUrl);

// One metainfo file as made.
struct MadeMetainfo {
    std::string strFileName;  // "1051.torrent"
    DeployFile file;
    int nPieces;
    std::string strInfoHash;  // v1, 40 hex digits
};

// Hashes the five payload files in strPayloadDir (named as the payload table
// names them) and writes their metainfo files into strOutDir. The tracker and
// the web seed must be http(s) URLs; the web seed is the folder that holds the
// five files, so it ends in "/". False with *pError naming the problem; then
// nothing is written.
bool MakePublisherMetainfo(const std::string& strPayloadDir, const std::string& strTracker,
                           const std::string& strWebSeed, const std::string& strOutDir,
                           int nThreads, const HashProgress& progress,
                           std::vector<MadeMetainfo>* pMade, std::string* pError);
