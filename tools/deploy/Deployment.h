#pragma once
#include <libtorrent/sha1_hash.hpp>

#include <string>
#include <vector>

#include "tools/deploy/DemoPayload.h"

namespace lt = libtorrent;

// A deployment folder holds the five metainfo files under fixed names,
// 1051.torrent .. 1055.torrent (the resource id of each), and optionally the
// payload files themselves under their own names.
std::string MetainfoFileName(int nFile);  // nFile 0..4 -> "1051.torrent" ..

// SHA-1 of one piece of the generated content.
lt::sha1_hash GeneratedPieceHash(int nFile, const DeployFile& file, int nPiece);

// A v1-only, single-file metainfo file of `file` from its piece hashes, with one
// tracker and one web seed, bencoded. No creation date, so the output is
// reproducible.
std::vector<char> BencodeMetainfo(const DeployFile& file, const std::vector<lt::sha1_hash>& hashes,
                                  const std::string& strTracker, const std::string& strWebSeed);

// The same for generated file nFile.
std::vector<char> MakeMetainfo(int nFile, const DeployFile& file, const std::string& strTracker,
                               const std::string& strWebSeed);

// Writes the five metainfo files into strDir (created if need be), each under a
// temporary name first and renamed, so a failure leaves no half-written file.
bool WriteMetainfoSet(const std::string& strDir, const std::vector<std::vector<char>>& files,
                      std::string* pError);

// Writes the five metainfo files into strDir. False with *pError on failure.
bool WriteMetainfoFiles(const std::string& strDir, DeployScale scale,
                        const std::string& strTracker, const std::string& strWebSeed,
                        std::string* pError);

// Writes the five payload files into strDir, skipping a file that already has
// the right size and whose sampled content is right. False with *pError on failure.
bool WritePayloadFiles(const std::string& strDir, DeployScale scale, std::string* pError);

// Checks the metainfo files in strDir against the layout of `scale` (names, sizes,
// piece lengths, single file, v1) and nSamples pieces of each (first, last and
// evenly spread ones) against the generator. False with *pError naming the first
// difference.
bool VerifyMetainfoFiles(const std::string& strDir, DeployScale scale, int nSamples,
                         std::string* pError);

// The pieces VerifyMetainfoFiles samples: first, last and evenly spread, sorted, unique.
std::vector<int> SamplePieces(int nPieces, int nSamples);
