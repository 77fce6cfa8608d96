#pragma once
#include <libtorrent/disk_interface.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/peer_request.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lt = libtorrent;

// The library opens a payload file by its name and follows links. Before a
// torrent writes, reads or hashes a file, the name is looked at: absent or a
// regular file, the job goes on; a link (even to a regular file), a folder, a
// FIFO (whose opening would hold the disk thread for good), a socket or a device
// fails the job, and the library stops the torrent with the error. Once a file
// has passed, the library holds it open; each time it lets its files go (a
// pause, a flush, a check, a move) the names are looked at again before the next
// job. Used on the library's network thread only.
class CPayloadNameGuard {
public:
    // The torrent's storage st: its files and its folder (as the library has them).
    void Add(lt::storage_index_t st, const lt::file_storage& files, const std::string& strFolder);
    void Remove(lt::storage_index_t st);
    // The library lets the files of st go: they are opened by name again.
    void Released(lt::storage_index_t st);
    // ... and, after a move, from this folder.
    void Moved(lt::storage_index_t st, const std::string& strFolder);
    // Nothing, or the error that fails a job on the bytes r of st.
    std::optional<lt::storage_error> Refused(lt::storage_index_t st, const lt::peer_request& r);
    // ... on the whole piece.
    std::optional<lt::storage_error> Refused(lt::storage_index_t st, lt::piece_index_t piece);

private:
    struct SStorage {
        const lt::file_storage* pFiles;
        std::string strFolder;
        std::vector<bool> vecPassed;  // by file: looked at since the last release
        bool bAllPassed = false;
    };
    std::map<lt::storage_index_t, SStorage> m_storages;
};

// What stands under a payload file's name (UTF-8 path): nothing when the library
// may open it, otherwise the error.
lt::error_code PayloadNameProblem(const std::string& strPath);
