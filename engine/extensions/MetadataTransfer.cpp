#include "engine/extensions/MetadataTransfer.h"

#include <libtorrent/entry.hpp>
#include <libtorrent/peer_info.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>

#include "engine/extensions/ExtensionPeer.h"
#include "engine/extensions/MetadataTransferWire.h"

// Every plugin call below comes on libtorrent's network thread, one at a time;
// torrent_handle calls made from there run inline. No state is shared with any
// other thread.

namespace {

// Answers are queued only while less than this waits to be sent on the
// connection: a peer that asks again before reading this much is dropped. Older
// peers ask for the next run of parts once the last one has arrived, and the
// first answer goes out whatever its size. (libtorrent's ut_metadata keeps a
// similar amount in flight.)
constexpr int kMaxQueuedBytes = 256 * 1024;

// The torrent's metadata, taken from the torrent once it has it.
class CMetadataSource {
public:
    explicit CMetadataSource(lt::torrent_handle h) : m_handle(std::move(h)) {}

    std::shared_ptr<const lt::torrent_info> Info() {
        if (!m_info) {
            try {
                m_info = m_handle.torrent_file();
            } catch (const lt::system_error&) {
                // the torrent is gone; nothing to serve
            }
        }
        return m_info;
    }

private:
    lt::torrent_handle m_handle;
    std::shared_ptr<const lt::torrent_info> m_info;
};

class CMetadataTransferPeer final : public lt::peer_plugin {
public:
    CMetadataTransferPeer(lt::peer_connection_handle pc, std::shared_ptr<CMetadataSource> source)
        : m_pc(std::move(pc)), m_source(std::move(source)) {}

    lt::string_view type() const override { return kLegacyMetadataName; }

    void add_handshake(lt::entry& h) override { h["m"][kLegacyMetadataName] = kLegacyMetadataId; }

    // A peer that does not name the extension loses this plugin (false).
    bool on_extension_handshake(lt::bdecode_node const& h) override {
        m_nPeerId = PeerMessageId(h, kLegacyMetadataName);
        return m_nPeerId != 0;
    }

    bool on_extended(int length, int msg, lt::span<char const> body) override {
        if (msg != kLegacyMetadataId || m_nPeerId == 0) return false;
        // Only requests and "don't have" may come; this side never asks, so data or
        // anything longer is dropped before its body is waited for.
        if (length > kLegacyRequestSize) {
            DropPeer(m_pc, lt::errors::invalid_metadata_message);
            return true;
        }
        if (body.size() < length) return true;  // the rest of the body is still coming
        if (++m_nMessages > kMaxMetadataMessagesPerPeer) {
            DropPeer(m_pc, lt::errors::invalid_metadata_request);
            return true;
        }

        const LegacyMetadataMessage message = ParseLegacyMetadataMessage(body);
        switch (message.kind) {
            case LegacyMetadataKind::Request:
                if (QueuedBytes() >= kMaxQueuedBytes)
                    DropPeer(m_pc, lt::errors::invalid_metadata_request);
                else
                    Answer(message.nStart, message.nCount);
                break;
            case LegacyMetadataKind::DontHave:
                break;  // nothing was asked, nothing to cancel
            case LegacyMetadataKind::Invalid:
                DropPeer(m_pc, lt::errors::invalid_metadata_request);
                break;
        }
        return true;
    }

private:
    void Answer(int nStart, int nCount) {
        const std::shared_ptr<const lt::torrent_info> info = m_source->Info();
        std::vector<char> reply;
        if (info && info->is_valid() && !info->priv()) {
            const lt::span<char const> section = info->info_section();
            if (const auto slice = SliceOfMetadata(int(section.size()), nStart, nCount))
                reply = EncodeLegacyMetadataData(m_nPeerId, int(section.size()), slice->nOffset,
                                                 section.subspan(slice->nOffset, slice->nLength));
        }
        if (reply.empty()) reply = EncodeLegacyMetadataDontHave(m_nPeerId);
        m_pc.send_buffer(reply.data(), int(reply.size()));
    }

    int QueuedBytes() const {
        lt::peer_info pi;
        m_pc.get_peer_info(pi);
        return pi.used_send_buffer;
    }

    lt::peer_connection_handle m_pc;
    std::shared_ptr<CMetadataSource> m_source;
    int m_nPeerId = 0;    // the peer's id for the extension; 0 until its handshake names it
    int m_nMessages = 0;  // whole messages taken from the peer
};

class CMetadataTransferTorrent final : public lt::torrent_plugin {
public:
    explicit CMetadataTransferTorrent(lt::torrent_handle h)
        : m_source(std::make_shared<CMetadataSource>(std::move(h))) {}

    std::shared_ptr<lt::peer_plugin> new_connection(lt::peer_connection_handle const& pc) override {
        if (pc.type() != lt::connection_type::bittorrent) return nullptr;
        return std::make_shared<CMetadataTransferPeer>(pc, m_source);
    }

private:
    std::shared_ptr<CMetadataSource> m_source;
};

}  // namespace

std::shared_ptr<lt::torrent_plugin> CreateMetadataTransferPlugin(lt::torrent_handle const& h,
                                                                 lt::client_data_t) {
    return std::make_shared<CMetadataTransferTorrent>(h);
}
