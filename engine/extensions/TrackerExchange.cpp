#include "engine/extensions/TrackerExchange.h"

#include <algorithm>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <set>

#include "engine/extensions/ExtensionPeer.h"
#include "engine/extensions/TrackerExchangeWire.h"
#include "engine/extensions/TrackerUrl.h"

// Every plugin call below comes on libtorrent's network thread, one at a time;
// torrent_handle calls made from there run inline. No state is shared with any
// other thread.

namespace {

// Older peers pass on additions to the list every two minutes.
constexpr int kAdditionsEveryTicks = 120;  // torrent and peer ticks are one second

// The trackers of one torrent as the exchange sees them: the list passed on to
// peers (append-only, so each peer only needs to know how much it has been sent)
// and the count of trackers taken from peers.
class CTrackerList {
public:
    explicit CTrackerList(lt::torrent_handle h) : m_handle(std::move(h)) {}

    // Public torrents only; unknown until the torrent has its metadata.
    bool IsOpen() const { return m_info && !m_info->priv(); }
    const std::vector<std::string>& Shared() const { return m_shared; }
    const lt::sha1_hash& Hash() const { return m_hash; }

    // Appends the trackers that came with the metainfo or have answered since.
    void Refresh() {
        try {
            if (!m_info) m_info = m_handle.torrent_file();
            bool bGrew = false;
            for (const lt::announce_entry& e : m_handle.trackers()) {
                const bool bFromMetainfo = e.source & lt::announce_entry::source_torrent;
                if (!bFromMetainfo && !e.verified) continue;
                if (!IsExchangeableTrackerUrl(e.url)) continue;
                if (std::find(m_shared.begin(), m_shared.end(), e.url) != m_shared.end()) continue;
                m_shared.push_back(e.url);
                bGrew = true;
            }
            if (bGrew || !m_bLoaded) m_hash = TrackerListHash(m_shared);
            m_bLoaded = true;
        } catch (const lt::system_error&) {
            // the torrent is gone; keep what we have
        }
    }
    void EnsureLoaded() {
        if (!m_bLoaded) Refresh();
    }

    // Adds the new URLs among `urls` that name public places, as long as this peer
    // (its count in nFromPeer) and the torrent stay within their bounds. Refused
    // and known URLs count against neither.
    void Accept(const std::vector<std::string>& urls, int& nFromPeer) {
        if (!IsOpen()) return;
        try {
            const std::vector<lt::announce_entry> current = m_handle.trackers();
            std::set<std::string> known;
            int tier = 0;  // after every tier of the torrent's own trackers
            for (const lt::announce_entry& e : current) {
                known.insert(e.url);
                if (e.source != lt::announce_entry::source_tex) tier = std::max(tier, e.tier + 1);
            }
            tier = std::clamp(tier, 1, 255);
            for (const std::string& url : urls) {
                if (nFromPeer >= kMaxTexTrackersPerPeer || m_nAccepted >= kMaxTexTrackersPerTorrent)
                    break;
                if (!IsPublicTrackerUrl(url) || !known.insert(url).second) continue;
                lt::announce_entry e(url);
                e.tier = std::uint8_t(tier);
                e.source = lt::announce_entry::source_tex;
                e.fail_limit = 1;  // a tracker from a peer gets one chance
                m_handle.add_tracker(e);
                ++nFromPeer;
                ++m_nAccepted;
            }
        } catch (const lt::system_error&) {
            // the torrent is gone
        }
    }

private:
    lt::torrent_handle m_handle;
    std::shared_ptr<const lt::torrent_info> m_info;
    std::vector<std::string> m_shared;
    lt::sha1_hash m_hash;
    bool m_bLoaded = false;
    int m_nAccepted = 0;
};

class CTrackerExchangePeer final : public lt::peer_plugin {
public:
    CTrackerExchangePeer(lt::peer_connection_handle pc, std::shared_ptr<CTrackerList> list)
        : m_pc(std::move(pc)), m_list(std::move(list)) {}

    lt::string_view type() const override { return kTexMessageName; }

    void add_handshake(lt::entry& h) override {
        m_list->EnsureLoaded();
        h["m"][kTexMessageName] = kTexMessageId;
        h["tr"] = m_list->Hash().to_string();
    }

    // A peer that does not name the extension loses this plugin (false). One that
    // holds the same list ("tr") is only sent what is added later.
    bool on_extension_handshake(lt::bdecode_node const& h) override {
        m_nPeerId = PeerMessageId(h, kTexMessageName);
        if (m_nPeerId == 0) return false;
        m_list->EnsureLoaded();
        const lt::string_view tr = h.dict_find_string_value("tr");
        m_nSent =
            (tr.size() == 20 && lt::sha1_hash(tr) == m_list->Hash()) ? m_list->Shared().size() : 0;
        m_bFirstSendDue = true;
        return true;
    }

    bool on_extended(int length, int msg, lt::span<char const> body) override {
        if (msg != kTexMessageId || m_nPeerId == 0) return false;
        if (length > kMaxTexMessageSize) {
            DropPeer(m_pc, lt::errors::packet_too_large);
            return true;
        }
        if (body.size() < length) return true;  // the rest of the body is still coming

        const auto urls = ParseTexMessage(body);
        if (!urls) {
            DropPeer(m_pc, lt::errors::invalid_lt_tracker_message);
            return true;
        }
        m_list->Accept(*urls, m_nAccepted);
        return true;
    }

    // The list goes out at the first tick after the handshake, then additions
    // every two minutes.
    void tick() override {
        if (m_nPeerId == 0) return;
        if (!m_bFirstSendDue && ++m_nTicks < kAdditionsEveryTicks) return;
        m_bFirstSendDue = false;
        m_nTicks = 0;
        SendAdditions();
    }

private:
    void SendAdditions() {
        const std::vector<std::string>& shared = m_list->Shared();
        if (!m_list->IsOpen() || m_nSent >= shared.size()) return;
        const std::vector<std::string> added(shared.begin() + std::ptrdiff_t(m_nSent),
                                             shared.end());
        const std::vector<char> msg = EncodeTexMessage(m_nPeerId, added);
        m_pc.send_buffer(msg.data(), int(msg.size()));
        m_nSent = shared.size();
    }

    lt::peer_connection_handle m_pc;
    std::shared_ptr<CTrackerList> m_list;
    int m_nPeerId = 0;        // the peer's id for the extension; 0 until its handshake names it
    std::size_t m_nSent = 0;  // entries of the shared list this peer has (been sent)
    bool m_bFirstSendDue = false;
    int m_nTicks = 0;
    int m_nAccepted = 0;  // trackers taken from this peer
};

class CTrackerExchangeTorrent final : public lt::torrent_plugin {
public:
    explicit CTrackerExchangeTorrent(lt::torrent_handle h)
        : m_list(std::make_shared<CTrackerList>(std::move(h))) {}

    std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& pc) override {
        if (pc.type() != lt::connection_type::bittorrent) return nullptr;
        m_list->EnsureLoaded();
        // Public torrents only: a private torrent's trackers are its own.
        if (!m_list->IsOpen()) return nullptr;
        return std::make_shared<CTrackerExchangePeer>(pc, m_list);
    }

    void tick() override {
        if (++m_nTicks < kAdditionsEveryTicks) return;
        m_nTicks = 0;
        m_list->Refresh();
    }

private:
    std::shared_ptr<CTrackerList> m_list;
    int m_nTicks = 0;
};

}  // namespace

std::shared_ptr<lt::torrent_plugin> CreateTrackerExchangePlugin(lt::torrent_handle const& h,
                                                                lt::client_data_t) {
    return std::make_shared<CTrackerExchangeTorrent>(h);
}
