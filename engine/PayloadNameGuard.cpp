/*
 * Looks at what stands under a payload file's name before a job touches the file, and remembers a
 * pass so that later jobs skip the look. Refused maps a job's bytes to files and gives the names
 * not yet passed to PayloadNameProblem; Released and Moved clear the marks, so the looks begin
 * again. A storage without an entry is refused nothing.
 */
#include "engine/PayloadNameGuard.h"

#include <libtorrent/operations.hpp>

#include <QString>
#include <algorithm>
#include <cerrno>

#include "platform/FileSystem.h"

lt::error_code PayloadNameProblem(const std::string& strPath) {
    const PathEntry entry = LookAtPath(QString::fromStdString(strPath), false);
    if (entry.status == FsStatus::NotFound || (entry.status == FsStatus::Ok && entry.type == EntryType::File))
        return {};
    // A look that failed refuses the file too: a status other than Ok and NotFound gives EACCES,
    // whatever the type says.
    const int nErrno = entry.status != FsStatus::Ok        ? EACCES
                       : entry.type == EntryType::Link     ? ELOOP
                       : entry.type == EntryType::Folder   ? EISDIR
                                                           : EINVAL;
    return lt::error_code(nErrno, boost::system::generic_category());
}

void CPayloadNameGuard::Add(lt::storage_index_t st, const lt::file_storage& files,
                            const std::string& strFolder) {
    // Assignment replaces an entry still kept under the same index. The file list is only pointed
    // at, so it must live as long as jobs come for st.
    m_storages[st] = {&files, strFolder, std::vector<bool>(std::size_t(files.num_files()), false)};
}

void CPayloadNameGuard::Remove(lt::storage_index_t st) { m_storages.erase(st); }

void CPayloadNameGuard::Released(lt::storage_index_t st) {
    const auto it = m_storages.find(st);
    if (it == m_storages.end()) return;
    it->second.vecPassed.assign(it->second.vecPassed.size(), false);
    it->second.bAllPassed = false;
}

void CPayloadNameGuard::Moved(lt::storage_index_t st, const std::string& strFolder) {
    const auto it = m_storages.find(st);
    if (it != m_storages.end()) it->second.strFolder = strFolder;
    Released(st);
}

std::optional<lt::storage_error> CPayloadNameGuard::Refused(lt::storage_index_t st, lt::piece_index_t piece) {
    const auto it = m_storages.find(st);
    if (it == m_storages.end() || it->second.bAllPassed) return std::nullopt;
    return Refused(st, lt::peer_request{piece, 0, it->second.pFiles->piece_size(piece)});
}

std::optional<lt::storage_error> CPayloadNameGuard::Refused(lt::storage_index_t st, const lt::peer_request& r) {
    const auto it = m_storages.find(st);
    if (it == m_storages.end() || it->second.bAllPassed) return std::nullopt;
    SStorage& s = it->second;
    for (const lt::file_slice& slice : s.pFiles->map_block(r.piece, r.start, r.length)) {
        const auto i = std::size_t(static_cast<int>(slice.file_index));
        if (s.vecPassed[i]) continue;
        // A pad file has no name on the disk to look at, but is marked as passed, or bAllPassed
        // could not become true.
        if (!s.pFiles->pad_file_at(slice.file_index))
            if (const lt::error_code ec = PayloadNameProblem(s.pFiles->file_path(slice.file_index, s.strFolder)))
                return lt::storage_error(ec, slice.file_index, lt::operation_t::file_open);
        // A mark set before a refusal stays: when a job spans files 0 and 1 and file 1 is refused,
        // the next try looks at file 1 only.
        s.vecPassed[i] = true;
    }
    s.bAllPassed = std::find(s.vecPassed.begin(), s.vecPassed.end(), false) == s.vecPassed.end();
    return std::nullopt;
}
