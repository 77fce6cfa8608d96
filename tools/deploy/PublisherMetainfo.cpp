/*
 * Makes the metainfo files for a folder of real payload files. MakePublisherMetainfo checks the
 * URLs and every file, has HashPieces read them all, then encodes each result and loads it back,
 * and writes the set only when all of them load. The table's order carries through jobs, files,
 * hashes and data, so one index ties a file to its hashes and its output name.
 */
#include "tools/deploy/PublisherMetainfo.h"

#include <libtorrent/torrent_info.hpp>

#include <filesystem>
#include <regex>
#include <sstream>

#include "engine/PayloadTable.h"
#include "tools/deploy/Deployment.h"

namespace fs = std::filesystem;

// Doubles the length until the piece count fits or the maximum is reached, where a very large file
// may keep more pieces than the limit. At 2.5 times the limit two doublings are needed: 1.25, then
// 0.625.
int ChoosePieceLength(std::int64_t nBytes) {
    int nLength = kMinPieceLength;
    while (nLength < kMaxPieceLength && (nBytes + nLength - 1) / nLength > kMaxPiecesPerFile)
        nLength *= 2;
    return nLength;
}

bool IsHttpUrl(const std::string& strUrl) {
    static const std::regex kHttp(R"(^https?://[^/?#\s@]+(/[^\s]*)?$)", std::regex::icase);
    return std::regex_match(strUrl, kHttp);
}

bool MakePublisherMetainfo(const std::string& strPayloadDir, const std::string& strTracker,
                           const std::string& strWebSeed, const std::string& strOutDir,
                           int nThreads, const HashProgress& progress,
                           std::vector<MadeMetainfo>* pMade, std::string* pError) {
    if (!IsHttpUrl(strTracker)) {
        *pError = "the tracker \"" + strTracker + "\" is not an http:// or https:// URL";
        return false;
    }
    // back() needs a non-empty string, which the URL test before it ensures.
    if (!IsHttpUrl(strWebSeed) || strWebSeed.back() != '/') {
        *pError = "the web seed \"" + strWebSeed +
                  "\" is not an http:// or https:// URL of a folder (ending in /) that holds "
                  "the five files";
        return false;
    }
    std::vector<HashJob> jobs;
    std::vector<DeployFile> files;
    for (const PayloadFile& want : kPayloadTable) {
        const fs::path path = fs::path(strPayloadDir) / want.pszName;
        std::error_code ec;
        // status() follows symbolic links, so a link to a regular file is accepted.
        const fs::file_status status = fs::status(path, ec);
        if (!fs::is_regular_file(status)) {
            *pError = path.string() + (fs::exists(status) ? " is not a regular file" : " is missing");
            return false;
        }
        // On failure file_size() returns a huge value that means nothing, so ec is looked at
        // first. An empty file would have no piece to hash.
        const std::int64_t nBytes = static_cast<std::int64_t>(fs::file_size(path, ec));
        if (ec || nBytes <= 0) {
            *pError = path.string() + (ec ? ": " + ec.message() : std::string(" is empty"));
            return false;
        }
        // The size measured here goes into the job, so HashPieces refuses a file that has changed
        // size since.
        const DeployFile file{want.pszName, nBytes, ChoosePieceLength(nBytes)};
        files.push_back(file);
        jobs.push_back({path.string(), file.nBytes, file.nPieceLength});
    }
    std::vector<std::vector<lt::sha1_hash>> hashes;
    if (!HashPieces(jobs, nThreads, progress, &hashes, pError)) return false;

    std::vector<std::vector<char>> data;
    // Cleared only now, so a failure up to the hashing leaves the caller's list as it was.
    pMade->clear();
    for (std::size_t i = 0; i < files.size(); ++i) {
        data.push_back(BencodeMetainfo(files[i], hashes[i], strTracker, strWebSeed));
        // Read back as the program reads it.
        lt::error_code ec;
        const lt::torrent_info ti(data.back().data(), static_cast<int>(data.back().size()), ec);
        if (ec) {
            *pError = "the metainfo made for " + files[i].strName + " does not load: " + ec.message();
            return false;
        }
        std::ostringstream hex;
        hex << ti.info_hashes().v1;
        // The position in the table picks the file name: index 0 gives "1051.torrent".
        pMade->push_back({MetainfoFileName(static_cast<int>(i)), files[i], ti.num_pieces(), hex.str()});
    }
    // *pMade is already filled at this point, so it counts only if this returns true.
    return WriteMetainfoSet(strOutDir, data, pError);
}
