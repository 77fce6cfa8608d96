/*
 * Wraps the library's default disk subsystem and passes its calls on, with a look at the payload
 * names in front of reads, writes and hashes. A job the guard refuses does not reach the inner
 * subsystem: its handler is posted to the io_context with the error. Calls after which files are
 * opened by name again (move, release, check, stop, rename, delete) first clear the guard's marks,
 * then go on to the inner subsystem. PieceHashDiskIoConstructor gives the session a factory that
 * builds the wrapper around the default subsystem.
 */
#include "engine/PieceHashDiskIo.h"

#include <libtorrent/io_context.hpp>
#include <libtorrent/session.hpp>

#include <boost/asio/post.hpp>

#include "engine/PayloadNameGuard.h"

namespace {

// Every job goes to the library's default disk subsystem as it came; only the
// hash jobs are marked sequential, the mark by which that subsystem queues a job
// for its hashing threads (it also hints the system to read the file ahead when
// the hash is the first to open it; the file is open for writing by then). And
// a job goes only to a payload name that is no link (PayloadNameGuard.h): the
// torrents download side by side, and a name planted in the folder after it was
// checked must not be written or read through. Every call and every answer comes on the
// library's network thread.
class CPieceHashDiskIo final : public lt::disk_interface {
public:
    CPieceHashDiskIo(lt::io_context& ios, std::unique_ptr<lt::disk_interface> pInner)
        : m_ios(ios), m_pInner(std::move(pInner)) {}

    lt::storage_holder new_torrent(lt::storage_params const& p,
                                   std::shared_ptr<void> const& torrent) override {
        lt::storage_holder holder = m_pInner->new_torrent(p, torrent);
        // The guard must look at the names the library will open, so the mapped list, which holds
        // renamed files, goes before the original one. An empty holder means no storage was made,
        // and nothing is entered.
        if (holder) m_guard.Add(holder, p.mapped_files ? *p.mapped_files : p.files, p.path);
        return holder;
    }
    void remove_torrent(lt::storage_index_t st) override {
        m_guard.Remove(st);
        m_pInner->remove_torrent(st);
    }
    void async_read(lt::storage_index_t st, lt::peer_request const& r,
                    std::function<void(lt::disk_buffer_holder, lt::storage_error const&)> handler,
                    lt::disk_job_flags_t flags) override {
        if (std::optional<lt::storage_error> error = m_guard.Refused(st, r)) {
            // The error is copied and the handler moved into the posted function, since both
            // locals are gone when it runs. The buffer handed over is empty, so the receiver has
            // to look at the error first.
            Answer([handler = std::move(handler), e = *error]() mutable { handler({}, e); });
            return;
        }
        m_pInner->async_read(st, r, std::move(handler), flags);
    }
    bool async_write(lt::storage_index_t st, lt::peer_request const& r, char const* buf,
                     std::shared_ptr<lt::disk_observer> o,
                     std::function<void(lt::storage_error const&)> handler,
                     lt::disk_job_flags_t flags) override {
        if (std::optional<lt::storage_error> error = m_guard.Refused(st, r)) {
            Answer([handler = std::move(handler), e = *error] { handler(e); });
            // False tells the caller that it may go on sending. True would make it wait for a call
            // on the observer o, which was not passed on here and so would not be woken.
            return false;
        }
        return m_pInner->async_write(st, r, buf, std::move(o), std::move(handler), flags);
    }
    void async_hash(
        lt::storage_index_t st, lt::piece_index_t piece, lt::span<lt::sha256_hash> v2,
        lt::disk_job_flags_t flags,
        std::function<void(lt::piece_index_t, lt::sha1_hash const&, lt::storage_error const&)>
            handler) override {
        // The whole piece is looked at, as the hash reads all of it: a piece that runs over the
        // end of one file into the next needs both names to pass.
        if (std::optional<lt::storage_error> error = m_guard.Refused(st, piece)) {
            // The hash in this answer is all zeros and means nothing; only the error tells that
            // the piece was not read.
            Answer([handler = std::move(handler), piece, e = *error] { handler(piece, {}, e); });
            return;
        }
        // The mark is added to the caller's flags, which have to reach the inner subsystem
        // unchanged otherwise.
        m_pInner->async_hash(st, piece, v2, flags | sequential_access, std::move(handler));
    }
    void async_hash2(
        lt::storage_index_t st, lt::piece_index_t piece, int offset, lt::disk_job_flags_t flags,
        std::function<void(lt::piece_index_t, lt::sha256_hash const&, lt::storage_error const&)>
            handler) override {
        // This job hashes one block at offset, but the names under the whole piece are looked at,
        // so a refused file elsewhere in the piece fails it too.
        if (std::optional<lt::storage_error> error = m_guard.Refused(st, piece)) {
            Answer([handler = std::move(handler), piece, e = *error] { handler(piece, {}, e); });
            return;
        }
        m_pInner->async_hash2(st, piece, offset, flags | sequential_access, std::move(handler));
    }
    void async_move_storage(
        lt::storage_index_t st, std::string p, lt::move_flags_t flags,
        std::function<void(lt::status_t, std::string const&, lt::storage_error const&)> handler)
        override {
        // The marks are cleared twice in a move. This first time covers jobs that come while it is
        // under way, which are still looked up in the old folder; names passed then say nothing
        // about the new one, so Moved clears them again with the answer.
        m_guard.Released(st);
        m_pInner->async_move_storage(
            st, std::move(p), flags,
            [this, st, handler = std::move(handler)](lt::status_t status, std::string const& path,
                                                     lt::storage_error const& error) {
                // The guard learns the folder before the handler runs, because the handler may
                // start new jobs at once, and their names must be looked up under the path the
                // answer gives.
                m_guard.Moved(st, path);
                handler(status, path, error);
            });
    }
    void async_release_files(lt::storage_index_t st, std::function<void()> handler) override {
        // Cleared when the call is made, not when it is answered, so that a job asked for right
        // after it is looked at afresh.
        m_guard.Released(st);
        m_pInner->async_release_files(st, std::move(handler));
    }
    void async_check_files(
        lt::storage_index_t st, lt::add_torrent_params const* resume_data,
        lt::aux::vector<std::string, lt::file_index_t> links,
        std::function<void(lt::status_t, lt::storage_error const&)> handler) override {
        m_guard.Released(st);
        m_pInner->async_check_files(st, resume_data, std::move(links), std::move(handler));
    }
    void async_stop_torrent(lt::storage_index_t st, std::function<void()> handler) override {
        m_guard.Released(st);
        m_pInner->async_stop_torrent(st, std::move(handler));
    }
    void async_rename_file(
        lt::storage_index_t st, lt::file_index_t index, std::string name,
        std::function<void(std::string const&, lt::file_index_t, lt::storage_error const&)> handler)
        override {
        m_guard.Released(st);
        m_pInner->async_rename_file(st, index, std::move(name), std::move(handler));
    }
    void async_delete_files(lt::storage_index_t st, lt::remove_flags_t options,
                            std::function<void(lt::storage_error const&)> handler) override {
        m_guard.Released(st);
        m_pInner->async_delete_files(st, options, std::move(handler));
    }
    void async_set_file_priority(
        lt::storage_index_t st, lt::aux::vector<lt::download_priority_t, lt::file_index_t> prio,
        std::function<void(lt::storage_error const&,
                           lt::aux::vector<lt::download_priority_t, lt::file_index_t>)>
            handler) override {
        m_pInner->async_set_file_priority(st, std::move(prio), std::move(handler));
    }
    void async_clear_piece(lt::storage_index_t st, lt::piece_index_t index,
                           std::function<void(lt::piece_index_t)> handler) override {
        m_pInner->async_clear_piece(st, index, std::move(handler));
    }
    void update_stats_counters(lt::counters& c) const override {
        m_pInner->update_stats_counters(c);
    }
    std::vector<lt::open_file_state> get_status(lt::storage_index_t st) const override {
        return m_pInner->get_status(st);
    }
    void abort(bool wait) override { m_pInner->abort(wait); }
    void submit_jobs() override { m_pInner->submit_jobs(); }
    void settings_updated() override { m_pInner->settings_updated(); }

private:
    // A refused job is answered as the library's own jobs are, never from inside the call.
    template <class F>
    void Answer(F f) {
        // post, unlike dispatch, does not run f before returning, even on the network thread, so a
        // caller is not re-entered halfway through its own work. f must own what it uses.
        boost::asio::post(m_ios, std::move(f));
    }

    lt::io_context& m_ios;
    std::unique_ptr<lt::disk_interface> m_pInner;
    CPayloadNameGuard m_guard;
};

}  // namespace

lt::disk_io_constructor_type PieceHashDiskIoConstructor() {
    // The same io_context goes to the wrapper and to the inner subsystem, so that refused jobs and
    // finished ones are answered on one event loop. The wrapper owns the inner subsystem and keeps
    // only a reference to the io_context, which must outlive it.
    return [](lt::io_context& ios, lt::settings_interface const& settings, lt::counters& counters) {
        return std::unique_ptr<lt::disk_interface>(
            new CPieceHashDiskIo(ios, lt::default_disk_io_constructor(ios, settings, counters)));
    };
}
