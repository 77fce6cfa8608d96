// Writes a v1 metainfo file for one payload file, for the swarm tests.
// Usage: make_torrent OUT.torrent FILE [ANNOUNCE_URL [WEB_SEED_URL [PIECE_SIZE]]]
// An empty URL argument leaves that key out.
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/bencode.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// An argument count error ends with 2 and any reported failure of the work with 1, so a script can
// tell them apart. Libtorrent's exceptions end in the catch below.
int main(int argc, char** argv)
{
    if (argc < 3 || argc > 6) {
        std::fprintf(stderr, "usage: %s OUT.torrent FILE [ANNOUNCE [WEBSEED [PIECE_SIZE]]]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const std::string file = argv[2];
    // The default applies only when the argument is missing; an empty string stays empty and is
    // skipped further down.
    const std::string announce = argc > 3 ? argv[3] : "http://127.0.0.1:6969/announce";
    const std::string webseed = argc > 4 ? argv[4] : "http://127.0.0.1:8080/";
    // Text that is not a number becomes 0, which libtorrent takes as a request to choose the piece
    // size itself.
    const int pieceSize = argc > 5 ? std::atoi(argv[5]) : 16 * 1024;

    try {
        lt::file_storage fs;
        lt::add_files(fs, file);
        if (fs.num_files() != 1) {
            std::fprintf(stderr, "%s: expected exactly one file\n", file.c_str());
            return 1;
        }
        lt::create_torrent t(fs, pieceSize, lt::create_torrent::v1_only);
        if (!announce.empty()) t.add_tracker(announce);
        if (!webseed.empty()) t.add_url_seed(webseed);
        // set_piece_hashes takes the folder that holds the file.
        const auto slash = file.find_last_of('/');
        // "data/a.bin" gives "data", and a bare "a.bin" gives ".".
        const std::string parent = slash == std::string::npos ? "." : file.substr(0, slash);
        // The hashes must be set before generate() builds the metainfo from them.
        lt::set_piece_hashes(t, parent);

        std::vector<char> buf;
        lt::bencode(std::back_inserter(buf), t.generate());
        std::ofstream os(out, std::ios::binary);
        os.write(buf.data(), static_cast<std::streamsize>(buf.size()));
        // A failed open leaves the stream in a failed state, so this test reports that too.
        if (!os) {
            std::fprintf(stderr, "%s: cannot write\n", out.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
        return 1;
    }
    return 0;
}
