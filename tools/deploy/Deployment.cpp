/*
 * Writes and checks the two halves of a demo deployment: the payload files and one metainfo file
 * for each. Both halves take their sizes from LayoutFor and their bytes from FillPayload, so the
 * metainfo can be made without the payload on disk, and the two match as long as they use the same
 * scale. Files are written under a .part name and renamed when complete. Functions that can fail
 * return false and put the reason in *pError; the file index ties layout, content and metainfo
 * name together.
 */
#include "tools/deploy/Deployment.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/PayloadTable.h"

namespace fs = std::filesystem;

namespace {

// Rounds up, so a short last piece counts: 209911 bytes in pieces of 16384 make 13.
int PieceCount(const DeployFile& file) {
    return static_cast<int>((file.nBytes + file.nPieceLength - 1) / file.nPieceLength);
}

// Only the last piece can be short: piece 12 of a 209911-byte file starts at 196608 and holds
// 13303 bytes. nPiece must be below PieceCount, or the result is zero or negative.
std::int64_t PieceSize(const DeployFile& file, int nPiece) {
    const std::int64_t nStart = std::int64_t(nPiece) * file.nPieceLength;
    return std::min<std::int64_t>(file.nPieceLength, file.nBytes - nStart);
}

// Folder names are UTF-8 text, as the tool's arguments and the tests' Qt strings
// give them: on Linux the bytes as they are, on Windows (where the engine's
// tests make their deployments too) the wide path they spell.
fs::path PathOf(const std::string& strPath) { return fs::path(std::u8string(strPath.begin(), strPath.end())); }

std::string TextOf(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Takes the reason from errno, so it has to run right after the failed operation, before another
// call can overwrite it.
std::string Errno(const std::string& what, const fs::path& path) {
    return what + " " + TextOf(path) + ": " + std::strerror(errno);
}

// True if the file at path holds the first, a middle and the last 64 KiB of the
// generated content (a cheap check that a complete file from an earlier run is ours).
bool LooksComplete(const fs::path& path, int nFile, const DeployFile& file) {
    std::error_code ec;
    if (fs::file_size(path, ec) != static_cast<std::uintmax_t>(file.nBytes) || ec) return false;
    std::ifstream in(path, std::ios::binary);
    // A file smaller than 64 KiB is compared whole: with 40369 bytes the chunk is 40369 long and
    // all three offsets come out as 0.
    const std::int64_t nChunk = std::min<std::int64_t>(65536, file.nBytes);
    std::vector<char> have(nChunk);
    std::vector<unsigned char> want(nChunk);
    for (std::int64_t nAt : {std::int64_t(0), file.nBytes / 2 - nChunk / 2, file.nBytes - nChunk}) {
        nAt = std::max<std::int64_t>(0, nAt);
        in.seekg(nAt);
        if (!in.read(have.data(), nChunk)) return false;
        FillPayload(nFile, nAt, want.data(), nChunk);
        if (std::memcmp(have.data(), want.data(), nChunk) != 0) return false;
    }
    return true;
}

bool WriteOnePayloadFile(const fs::path& path, int nFile, const DeployFile& file,
                         std::string* pError) {
    // Written under a temporary name and renamed, so an interrupted run never
    // leaves a file of the right size with the wrong content.
    fs::path part = path;
    part += ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) {
        *pError = Errno("cannot create", part);
        return false;
    }
    constexpr std::size_t kBuffer = 8 << 20;  // big writes keep the disk busy
    std::vector<unsigned char> buf(kBuffer);
    for (std::int64_t nAt = 0; nAt < file.nBytes;) {
        const std::size_t nLen = static_cast<std::size_t>(
            std::min<std::int64_t>(kBuffer, file.nBytes - nAt));
        FillPayload(nFile, nAt, buf.data(), nLen);
        if (!out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(nLen))) {
            *pError = Errno("cannot write", part);
            return false;
        }
        nAt += static_cast<std::int64_t>(nLen);
    }
    // Closing writes out what is still buffered. Checking the stream afterwards catches a disk
    // that fills up at the very end, before the rename gives the file its final name; the
    // destructor would drop that error.
    out.close();
    if (!out) {
        *pError = Errno("cannot write", part);
        return false;
    }
    std::error_code ec;
    // The .part file is in the same folder, so this stays within one file system and replaces an
    // older file at path. If it fails, the .part file remains and the next attempt truncates it.
    fs::rename(part, path, ec);
    if (ec) {
        *pError = "cannot rename " + TextOf(part) + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

std::string MetainfoFileName(int nFile) {
    return std::to_string(kPayloadTable[nFile].nResourceId) + ".torrent";
}

lt::sha1_hash GeneratedPieceHash(int nFile, const DeployFile& file, int nPiece) {
    const std::int64_t nSize = PieceSize(file, nPiece);
    std::vector<unsigned char> buf(static_cast<std::size_t>(nSize));
    // The product is formed in 64 bits, as piece offsets in a large file exceed the range of int.
    FillPayload(nFile, std::uint64_t(nPiece) * file.nPieceLength, buf.data(), buf.size());
    return lt::hasher(reinterpret_cast<const char*>(buf.data()), static_cast<int>(nSize)).final();
}

std::vector<char> BencodeMetainfo(const DeployFile& file, const std::vector<lt::sha1_hash>& hashes,
                                  const std::string& strTracker, const std::string& strWebSeed) {
    lt::file_storage storage;
    // Added without a folder, the file makes a single-file torrent whose name is the file name,
    // which VerifyMetainfoFiles compares.
    storage.add_file(file.strName, file.nBytes);
    // v1 only: clients without v2 support (aria2) must be able to use it.
    lt::create_torrent ct(storage, file.nPieceLength, lt::create_torrent::v1_only);
    // create_torrent would otherwise stamp the current time, and equal input would no longer give
    // equal bytes.
    ct.set_creation_date(0);
    // The tracker and the web seed are stored outside the info dictionary, so changing either
    // leaves the info-hash as it was.
    ct.add_tracker(strTracker);
    ct.add_url_seed(strWebSeed);
    for (std::size_t i = 0; i < hashes.size(); ++i)
        ct.set_hash(lt::piece_index_t(static_cast<int>(i)), hashes[i]);
    std::vector<char> out;
    lt::bencode(std::back_inserter(out), ct.generate());
    return out;
}

std::vector<char> MakeMetainfo(int nFile, const DeployFile& file, const std::string& strTracker,
                               const std::string& strWebSeed) {
    // Each piece of the file is generated and hashed, one buffer at a time, so the run time grows
    // with the file size while memory stays near one piece.
    std::vector<lt::sha1_hash> hashes(static_cast<std::size_t>(PieceCount(file)));
    for (std::size_t i = 0; i < hashes.size(); ++i)
        hashes[i] = GeneratedPieceHash(nFile, file, static_cast<int>(i));
    return BencodeMetainfo(file, hashes, strTracker, strWebSeed);
}

// The position in files selects the name through MetainfoFileName, so the entries must be in
// payload table order. Files are replaced one by one: a failure at the third leaves the first two
// already updated.
bool WriteMetainfoSet(const std::string& strDir, const std::vector<std::vector<char>>& files,
                      std::string* pError) {
    std::error_code ec;
    fs::create_directories(PathOf(strDir), ec);
    if (ec) {
        *pError = "cannot create " + strDir + ": " + ec.message();
        return false;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path path = PathOf(strDir) / MetainfoFileName(static_cast<int>(i));
        fs::path part = path;
        part += ".part";
        {
            // The block closes the stream before the rename, and the flush brings write errors to
            // light while the old file is still in place.
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            if (!out.write(files[i].data(), static_cast<std::streamsize>(files[i].size())) ||
                !out.flush()) {
                *pError = "cannot write " + TextOf(part);
                fs::remove(part, ec);
                return false;
            }
        }
        fs::rename(part, path, ec);
        if (ec) {
            *pError = "cannot rename " + TextOf(part) + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool WriteMetainfoFiles(const std::string& strDir, DeployScale scale,
                        const std::string& strTracker, const std::string& strWebSeed,
                        std::string* pError) {
    const DeployLayout layout = LayoutFor(scale);
    std::vector<std::vector<char>> files;
    // All five are built in memory before WriteMetainfoSet touches the folder.
    for (int i = 0; i < 5; ++i) files.push_back(MakeMetainfo(i, layout[i], strTracker, strWebSeed));
    return WriteMetainfoSet(strDir, files, pError);
}

bool WritePayloadFiles(const std::string& strDir, DeployScale scale, std::string* pError) {
    std::error_code ec;
    fs::create_directories(PathOf(strDir), ec);
    if (ec) {
        *pError = "cannot create " + strDir + ": " + ec.message();
        return false;
    }
    const DeployLayout layout = LayoutFor(scale);
    for (int i = 0; i < 5; ++i) {
        const fs::path path = PathOf(strDir) / layout[i].strName;
        // A repeated run skips the files that are already there; after an interruption, only the
        // unfinished file and those after it are generated.
        if (LooksComplete(path, i, layout[i])) continue;
        if (!WriteOnePayloadFile(path, i, layout[i], pError)) return false;
    }
    return true;
}

std::vector<int> SamplePieces(int nPieces, int nSamples) {
    std::vector<int> pieces;
    if (nPieces <= 0) return pieces;
    nSamples = std::clamp(nSamples, 2, nPieces);
    // Spreads the samples evenly from the first piece to the last: 13 pieces and 5 samples give k
    // * 12 / 4, that is 0, 3, 6, 9 and 12. The last piece is worth including because it is the one
    // that can be short.
    for (int k = 0; k < nSamples; ++k)
        pieces.push_back(static_cast<int>(std::int64_t(k) * (nPieces - 1) / (nSamples - 1)));
    pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
    return pieces;
}

bool VerifyMetainfoFiles(const std::string& strDir, DeployScale scale, int nSamples,
                         std::string* pError) {
    const DeployLayout layout = LayoutFor(scale);
    for (int i = 0; i < 5; ++i) {
        const std::string path = TextOf(PathOf(strDir) / MetainfoFileName(i));
        lt::error_code ec;
        const lt::torrent_info ti(path, ec);
        auto fail = [&](const std::string& what) {
            *pError = path + ": " + what;
            return false;
        };
        // Has to come before any question to ti, which holds no usable metainfo after a failed
        // load.
        if (ec) return fail(ec.message());
        const DeployFile& want = layout[i];
        if (ti.name() != want.strName) return fail("name " + ti.name() + ", expected " + want.strName);
        if (ti.num_files() != 1 || ti.total_size() != want.nBytes)
            return fail("size " + std::to_string(ti.total_size()) + ", expected " +
                        std::to_string(want.nBytes));
        if (ti.piece_length() != want.nPieceLength)
            return fail("piece length " + std::to_string(ti.piece_length()));
        if (!ti.info_hashes().has_v1() || ti.info_hashes().has_v2())
            return fail("not a v1-only metainfo file");
        // Size, piece length and count are settled before the hashes, so each sampled index is
        // valid both in ti and for the generator.
        if (ti.num_pieces() != PieceCount(want)) return fail("wrong piece count");
        for (int nPiece : SamplePieces(ti.num_pieces(), nSamples))
            if (ti.hash_for_piece(lt::piece_index_t(nPiece)) != GeneratedPieceHash(i, want, nPiece))
                return fail("piece " + std::to_string(nPiece) + " differs from the generator");
    }
    return true;
}
