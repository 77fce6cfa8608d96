#include "engine/extensions/UtMetadataGuard.h"

#include "engine/extensions/ExtensionPeer.h"

// Plugin calls come on libtorrent's network thread, one at a time. Every peer
// plugin sees an extended message in registration order until one takes it, and
// sees it once per arrival of its bytes until it is whole.

namespace {

class CUtMetadataGuardPeer final : public lt::peer_plugin {
public:
    explicit CUtMetadataGuardPeer(lt::peer_connection_handle pc) : m_pc(std::move(pc)) {}

    lt::string_view type() const override { return "ut_metadata_guard"; }

    // Every torrent here has its metadata and asks for none, so whatever comes
    // through ut_metadata is a request (or noise): each whole message counts.
    bool on_extended(int length, int msg, lt::span<char const> body) override {
        if (msg != kUtMetadataId || body.size() < length) return false;
        if (++m_nMessages <= kMaxMetadataMessagesPerPeer) return false;  // ut_metadata answers
        DropPeer(m_pc, lt::errors::invalid_metadata_request);
        return true;
    }

private:
    lt::peer_connection_handle m_pc;
    int m_nMessages = 0;
};

class CUtMetadataGuardTorrent final : public lt::torrent_plugin {
public:
    std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& pc) override {
        if (pc.type() != lt::connection_type::bittorrent) return nullptr;
        return std::make_shared<CUtMetadataGuardPeer>(pc);
    }
};

}  // namespace

std::shared_ptr<lt::torrent_plugin> CreateUtMetadataGuardPlugin(lt::torrent_handle const&,
                                                                lt::client_data_t) {
    return std::make_shared<CUtMetadataGuardTorrent>();
}
