// Tracker exchange ("lt_tex"), the older metadata transfer ("LT_metadata") and the
// guard before libtorrent's ut_metadata seen from the wire: scripted peers talk to
// a session configured as the program's.
#include <QCryptographicHash>
#include <QThread>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/bdecode.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <set>

#include "ContactListener.h"
#include "MetadataFlood.h"
#include "RawPeer.h"
#include "SeedSession.h"
#include "engine/extensions/ExtensionPeer.h"
#include "engine/extensions/UtMetadataGuard.h"

namespace {

// Metainfo trackers for the seeds. They point at loopback, so that announcing to them stays on
// this machine.
constexpr char kTracker0[] = "http://127.0.0.1:6969/announce";
constexpr char kTracker1[] = "udp://127.0.0.1:6969";
// Trackers a peer may name: public addresses (of a range kept for examples, so
// nothing anywhere answers; in the test's namespace nothing is reachable anyway).
constexpr char kSentinel[] = "http://203.0.113.9:6969/announce";
// Goes into the metainfo in trackersFromPeer, so that a peer can name a tracker the torrent
// already has.
constexpr char kPublicTracker[] = "http://198.51.100.1:6969/announce";
// The id older sessions give "lt_tex"; a peer that was never offered it may still use it.
constexpr int kOldTexId = 19;

// The ids this scripted peer gives the two extensions, unlike the session's own.
constexpr int kPeerTexId = 5;
// An extended message carries the id its receiver chose. The session therefore writes to these
// numbers, while the peer has to write to the ones read into Offer.
constexpr int kPeerMetadataId = 7;
constexpr int kPeerUtMetadataId = 3;

// What the session's extension handshake offers.
struct Offer {
    QByteArray raw;
    // In these four, 0 means not offered, which is also what ReadOffer falls back to for a missing
    // name.
    int nTex = 0;
    int nLegacyMetadata = 0;
    int nUtMetadata = 0;
    int nUtPex = 0;
    std::string client;
    std::string tr;
};

// Waits for id 0, the extension handshake, and returns none if it is not a bencoded dictionary.
// Without an "m" the ids stay 0, so callers check them before sending: a message to id 0 would be
// another handshake.
std::optional<Offer> ReadOffer(CRawPeer& peer) {
    const std::optional<QByteArray> body = peer.WaitExtended(0, 10000);
    if (!body) return std::nullopt;
    lt::error_code ec;
    const lt::bdecode_node root = lt::bdecode({body->constData(), body->size()}, ec);
    if (ec || root.type() != lt::bdecode_node::dict_t) return std::nullopt;
    Offer offer;
    offer.raw = *body;
    if (const lt::bdecode_node m = root.dict_find_dict("m")) {
        offer.nTex = int(m.dict_find_int_value("lt_tex", 0));
        offer.nLegacyMetadata = int(m.dict_find_int_value("LT_metadata", 0));
        offer.nUtMetadata = int(m.dict_find_int_value("ut_metadata", 0));
        offer.nUtPex = int(m.dict_find_int_value("ut_pex", 0));
    }
    // Copied into strings because the decoded nodes only point into `body`, which ends with this
    // function.
    offer.client = std::string(root.dict_find_string_value("v"));
    offer.tr = std::string(root.dict_find_string_value("tr"));
    return offer;
}

lt::entry PeerHandshake(const QByteArray& tr = {}) {
    lt::entry h;
    h["m"]["lt_tex"] = kPeerTexId;
    h["m"]["LT_metadata"] = kPeerMetadataId;
    h["m"]["ut_metadata"] = kPeerUtMetadataId;
    h["v"] = "scripted peer";
    // Left out altogether when empty: the peer then says nothing about the list it holds, which is
    // a different case from a wrong hash.
    if (!tr.isEmpty()) h["tr"] = tr.toStdString();
    return h;
}

QByteArray TexBody(const QByteArrayList& urls) {
    lt::entry tex;
    // Asking for the list creates it, so even without URLs the body has an "added" list:
    // d5:addedlee.
    lt::entry::list_type& added = tex["added"].list();
    for (const QByteArray& url : urls) added.emplace_back(url.toStdString());
    return Bencoded(tex);
}

QByteArray Request(int start, int count) { return LegacyMetadataRequest(start, count); }

// Big-endian, as lengths and offsets are on the wire. Negative values pass through as they are: -5
// becomes ff ff ff fb, which the malformed rows use.
QByteArray Int32(qint32 v) {
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// "tr" as the session must compute it: SHA-1 of the URLs sorted and concatenated.
QByteArray ListHash(QByteArrayList urls) {
    // Sorting a copy makes the hash independent of tiers and of the order in which a caller lists
    // the URLs. They are joined with nothing in between.
    std::sort(urls.begin(), urls.end());
    return QCryptographicHash::hash(urls.join(), QCryptographicHash::Sha1);
}

// The trackers the torrent has taken from peers, sorted (the library orders a
// tier as it likes).
QByteArrayList TexTrackers(const lt::torrent_handle& h) {
    QByteArrayList out;
    // The source is a set of bits, and the test is for equality: a tracker that also came from the
    // metainfo or the client has other bits set and is not counted.
    for (const lt::announce_entry& e : h.trackers())
        if (e.source == lt::announce_entry::source_tex) out << QByteArray::fromStdString(e.url);
    std::sort(out.begin(), out.end());
    return out;
}

// Fetches the whole info dictionary through ut_metadata, a piece at a time.
QByteArray FetchUtMetadata(CRawPeer& peer, const Offer& offer) {
    QByteArray assembled;
    // The bound only keeps the loop finite; the normal way out is reaching total_size below.
    for (int piece = 0; piece < 256; ++piece) {
        peer.SendExtended(offer.nUtMetadata, UtMetadataRequest(piece));
        const std::optional<QByteArray> body = peer.WaitExtended(kPeerUtMetadataId, 5000);
        if (!body) return {};
        lt::error_code ec;
        const lt::bdecode_node root = lt::bdecode({body->constData(), body->size()}, ec);
        // Type 1 is data. A refusal, a different piece or a missing piece number (read as -1) ends
        // the fetch with an empty result, which fails the caller's hash check.
        if (ec || root.type() != lt::bdecode_node::dict_t ||
            root.dict_find_int_value("msg_type") != 1 ||
            root.dict_find_int_value("piece", -1) != piece)
            return {};
        assembled += body->mid(int(root.data_section().size()));  // the bytes after the dictionary
        // Pieces hold 16 KiB and the last one what is left: 20000 bytes are complete after piece
        // 1, as 16384 + 3616.
        if (assembled.size() >= root.dict_find_int_value("total_size")) return assembled;
    }
    return {};
}

// Looks at the URL whatever its source, unlike TexTrackers, and so also finds one that was filed
// under a wrong source.
bool HasTracker(const lt::torrent_handle& h, const QByteArray& url) {
    const auto all = h.trackers();
    return std::any_of(all.begin(), all.end(),
                       [&](const lt::announce_entry& e) { return e.url == url.toStdString(); });
}

}  // namespace

// Scripted peers talk to sessions that are shared between the tests, while each test or data row
// adds a torrent of its own. Trackers taken and peers connected in one therefore do not show in
// another. Data goes from a peer's raw bytes through the session's extensions to the torrent's
// tracker list or back as an answer, and both ends are checked.
class ExtensionsSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CSeedSession> m_seed;
    // Made by ContactSeed on first use, as it needs extra addresses that not every environment
    // allows.
    std::unique_ptr<CSeedSession> m_contactSeed;  // on every address, announcing at once

    // A session on every address of this namespace, with the addresses of a home
    // network on its loopback, that announces to every tracker as soon as it is
    // added. None outside a loopback-only namespace.
    CSeedSession* ContactSeed() {
        // Where the addresses cannot be added nothing is stored, so each caller asks again, gets
        // null and skips itself.
        if (m_contactSeed) return m_contactSeed.get();
        // Before the session starts, so that it listens and announces there too.
        if (!AddLoopbackAddresses(
                {"192.168.77.1", "10.7.7.7", "172.16.7.7", "100.64.7.7", "169.254.7.7", "fd00::7"}))
            return nullptr;
        m_contactSeed = std::make_unique<CSeedSession>("");
        if (m_contactSeed->Port() == 0) return nullptr;
        lt::settings_pack pack;
        // Otherwise libtorrent works through the trackers in a tier and may stop at one that
        // answers. With both settings a wrongly accepted tracker would be contacted whatever its
        // place in the list.
        pack.set_bool(lt::settings_pack::announce_to_all_trackers, true);
        pack.set_bool(lt::settings_pack::announce_to_all_tiers, true);
        m_contactSeed->Session().apply_settings(pack);
        return m_contactSeed.get();
    }

    // Connects a peer to the torrent, reads the session's offer and answers with
    // a handshake of its own (unless `handshake` is null).
    bool Open(CRawPeer& peer, const SeedTorrent& t, Offer& offer,
              const std::optional<lt::entry>& handshake = PeerHandshake()) {
        // AddSeed gives an invalid handle when the torrent did not reach seeding in time.
        if (!t.handle.is_valid()) return false;
        if (!peer.Connect(m_seed->Port(), t.ih, m_seed->NextAddress())) {
            qWarning() << "no handshake:" << peer.Socket().errorString();
            return false;
        }
        const std::optional<Offer> o = ReadOffer(peer);
        if (!o) {
            qWarning("no extension handshake");
            return false;
        }
        offer = *o;
        // Sent only after the offer was read. Without it the session has not learnt this peer's
        // ids, a state that the "before the handshake" rows need.
        if (handshake) peer.SendExtensionHandshake(*handshake);
        return true;
    }

    // Fetches the whole info dictionary through the older metadata transfer, one
    // request per entry of `counts` (parts of 256), checking each answer's place.
    static QByteArray FetchMetadata(CRawPeer& peer, const Offer& offer, const QList<int>& counts) {
        QByteArray assembled;
        int start = 0;
        qint32 total = -1;
        for (int count : counts) {
            peer.SendExtended(offer.nLegacyMetadata, Request(start, count));
            const std::optional<QByteArray> answer = peer.WaitExtended(kPeerMetadataId, 5000);
            // An answer starts with nine bytes: type 1, the total size and the offset, four bytes
            // each. Anything shorter or of another type, such as a refusal, fails the fetch.
            if (!answer || answer->size() < 9 || answer->at(0) != char(1)) return {};
            const qint32 t = qFromBigEndian<qint32>(answer->constData() + 1);
            const qint32 offset = qFromBigEndian<qint32>(answer->constData() + 5);
            // The total may not change between answers, and each must start where the last ended,
            // so neither a gap nor an overlap gets through.
            if ((total != -1 && t != total) || offset != assembled.size()) return {};
            total = t;
            assembled += answer->mid(9);
            // Counts of 128 and 128 ask for parts 0 to 127 and then 128 to 255.
            start += count;
        }
        // Counts that add up to less than 256 leave the result short of the total, and with no
        // counts the total is still -1; both give an empty array.
        return assembled.size() == total ? assembled : QByteArray();
    }

private Q_SLOTS:
    void initTestCase() {
        m_seed = std::make_unique<CSeedSession>();
        QVERIFY(m_seed->Port() != 0);
    }
    void cleanupTestCase() {
        m_seed.reset();
        m_contactSeed.reset();
    }

    void handshakeOffersBothExtensions() {
        const SeedTorrent t = m_seed->AddSeed(false, {{0, kTracker0}, {1, kTracker1}});
        CRawPeer peer;
        Offer offer;
        QVERIFY(Open(peer, t, offer));
        qInfo().noquote() << "extension handshake received:" << Escaped(offer.raw);

        QVERIFY(offer.nTex > 0);
        QVERIFY(offer.nLegacyMetadata > 0);
        QVERIFY(offer.nUtMetadata > 0);
        QVERIFY(offer.nUtPex > 0);
        // A set keeps equal numbers once, so four entries prove four different ids.
        const std::set<int> ids{offer.nTex, offer.nLegacyMetadata, offer.nUtMetadata, offer.nUtPex};
        QCOMPARE(ids.size(), std::size_t(4));
        // The guard counts the peer's messages to this id.
        QCOMPARE(offer.nUtMetadata, kUtMetadataId);
        QCOMPARE(offer.client, std::string("VexaDL 2.0.15"));
        // Both sides are computed from the URLs alone; the tiers they were added in do not enter
        // the hash.
        QCOMPARE(QByteArray::fromStdString(offer.tr), ListHash({kTracker0, kTracker1}));
    }

    void legacyMetadataHashesToInfoHash_data() {
        QTest::addColumn<QList<int>>("counts");
        QTest::newRow("whole") << QList<int>{256};
        QTest::newRow("halves") << QList<int>{128, 128};
        // 1 + 100 + 55 + 99 + 1 = 256: like the other rows it covers the parts once, but with cuts
        // at odd places, where rounding of part borders would show.
        QTest::newRow("uneven") << QList<int>{1, 100, 55, 99, 1};
        QList<int> ones;
        for (int i = 0; i < 256; ++i) ones << 1;
        QTest::newRow("one part each") << ones;
    }
    void legacyMetadataHashesToInfoHash() {
        QFETCH(QList<int>, counts);
        const SeedTorrent t = m_seed->AddSeed(false, {{0, kTracker0}});
        CRawPeer peer;
        Offer offer;
        QVERIFY(Open(peer, t, offer));
        const QByteArray metadata = FetchMetadata(peer, offer, counts);
        // Catches the empty array of a failed fetch before the hash is compared.
        QVERIFY(metadata.size() > 256);
        // The info-hash is the SHA-1 of the info dictionary, so equality means that every byte
        // arrived and is in its place.
        QCOMPARE(QCryptographicHash::hash(metadata, QCryptographicHash::Sha1),
                 QByteArray(t.ih.data(), 20));
    }

    // A private torrent exchanges no trackers and gives no metadata this way.
    void privateTorrentKeepsToItself() {
        const SeedTorrent t = m_seed->AddSeed(true, {{0, kTracker0}});
        CRawPeer peer;
        Offer offer;
        QVERIFY(Open(peer, t, offer));
        // The name is missing from the handshake, which reads as 0, while the metadata extension
        // is still offered and refuses when asked.
        QCOMPARE(offer.nTex, 0);
        QVERIFY(offer.nLegacyMetadata > 0);

        peer.SendExtended(offer.nLegacyMetadata, Request(0, 256));
        // Type 2 alone is the "don't have" answer. It does not cost the peer its connection.
        QCOMPARE(peer.WaitExtended(kPeerMetadataId, 5000), std::optional<QByteArray>("\x02"));

        // Comes after the metadata request, because this message gets the peer dropped. Nothing
        // was offered, so it goes to the id of older sessions.
        peer.SendExtended(kOldTexId, TexBody({kSentinel}));
        QVERIFY(peer.WaitClosed(5000));
        QVERIFY(!HasTracker(t.handle, kSentinel));
        QCOMPARE(TexTrackers(t.handle), QByteArrayList());
    }

    void trackersFromPeer_data() {
        QTest::addColumn<QByteArrayList>("sent");
        QTest::addColumn<QByteArrayList>("added");
        const QByteArray a = "http://203.0.113.2:6969/announce";
        const QByteArray b = "udp://203.0.113.4:6969";
        QTest::newRow("http") << QByteArrayList{a} << QByteArrayList{a};
        QTest::newRow("https and udp") << QByteArrayList{"https://203.0.113.3/announce", b}
                                       << QByteArrayList{"https://203.0.113.3/announce", b};
        // Besides foreign schemes, a scheme in capitals and a udp URL without a port are refused.
        // The good URL at the end shows that the message was read to its end.
        QTest::newRow("bad scheme")
            << QByteArrayList{"ftp://203.0.113.2/announce", "file:///etc/passwd",
                              "ws://203.0.113.2/announce",  "HTTP://203.0.113.2/announce",
                              "udp://203.0.113.5/announce", kSentinel}
            << QByteArrayList{kSentinel};
        // The part before the fill is 19 bytes long, so 493 letters make exactly 512. The next row
        // adds one letter to cross the limit.
        const QByteArray longest = "http://203.0.113.2/" + QByteArray(512 - 19, 'a');
        QTest::newRow("512 bytes is still sane")
            << QByteArrayList{longest} << QByteArrayList{longest};
        QTest::newRow("too long") << QByteArrayList{longest + "a", kSentinel}
                                  << QByteArrayList{kSentinel};
        // The literal after \x01 is split because the "a" would otherwise be read as another hex
        // digit. The URL with a zero byte needs its length of 21 given, as a plain C string would
        // end there.
        QTest::newRow("binary") << QByteArrayList{"http://203.0.113.2/\x01" "announce",
                                                  "http://203.0.113.2/\xff\xfe",
                                                  QByteArray("http://203.0.113.2/\0x", 21),
                                                  "http://203.0.113.2/ann ounce",
                                                  "http://203.0.113.2/\nannounce", kSentinel}
                                << QByteArrayList{kSentinel};
        QTest::newRow("metainfo tracker again")
            << QByteArrayList{kPublicTracker, kSentinel} << QByteArrayList{kSentinel};
        // Refused entries take nothing from the peer's (or the torrent's) share.
        QByteArrayList junkFirst;
        for (int i = 1; i <= 40; ++i)
            junkFirst << "http://127.0.0.2:" + QByteArray::number(i) + "/announce";
        for (int i = 1; i <= 25; ++i) junkFirst << "udp://203.0.113.2:" + QByteArray::number(i);
        // The 40 loopback URLs are refused, and from position 40 on the first 20 of the 25 good
        // ones are expected. Had refusals counted against the bound of 20, none would be left.
        QTest::newRow("refused entries first") << junkFirst << junkFirst.mid(40, 20);
        QTest::newRow("duplicates once") << QByteArrayList{a, a, b, a} << QByteArrayList{a, b};
        QByteArrayList many;
        for (int i = 1; i <= 30; ++i) many << "udp://203.0.113.2:" + QByteArray::number(1000 + i);
        // The first 20 in the order sent are kept; the other ten are ignored without an error.
        QTest::newRow("over the bound of one peer") << many << many.mid(0, 20);
    }
    void trackersFromPeer() {
        QFETCH(QByteArrayList, sent);
        QFETCH(QByteArrayList, added);
        // TexTrackers returns a sorted list, so the expected one has to be sorted as well.
        std::sort(added.begin(), added.end());
        const SeedTorrent t = m_seed->AddSeed(false, {{0, kTracker0}, {1, kPublicTracker}});
        CRawPeer peer;
        Offer offer;
        QVERIFY(Open(peer, t, offer));
        peer.SendExtended(offer.nTex, TexBody(sent));

        // One message is taken in one go, so the first tracker seen means all are in.
        QVERIFY(QTest::qWaitFor([&] { return !TexTrackers(t.handle).isEmpty(); }, 5000));
        QCOMPARE(TexTrackers(t.handle), added);

        // The publisher's tracker stays first, alone in its tier; the others follow.
        const std::vector<lt::announce_entry> all = t.handle.trackers();
        // trackers() lists the entries by tier. The second metainfo tracker is in tier 1, so
        // nothing but the first may be in tier 0.
        QCOMPARE(all.front().url, std::string(kTracker0));
        QCOMPARE(int(all.front().tier), 0);
        for (std::size_t i = 1; i < all.size(); ++i) QVERIFY(all[i].tier > 0);
    }

    void boundPerTorrentAcrossPeers() {
        const SeedTorrent t = m_seed->AddSeed(false, {{0, kTracker0}});
        // Kept until the end, so that all three peers stay connected while the shared bound is
        // reached.
        std::vector<std::unique_ptr<CRawPeer>> peers;
        for (int p = 0; p < 3; ++p) {
            QByteArrayList urls;
            for (int i = 0; i < 20; ++i)
                urls << "udp://203.0.113." + QByteArray::number(10 + p) + ":" +
                            QByteArray::number(2000 + i);
            peers.push_back(std::make_unique<CRawPeer>());
            Offer offer;
            QVERIFY(Open(*peers.back(), t, offer));
            peers.back()->SendExtended(offer.nTex, TexBody(urls));
            // Each peer stays within its own limit of 20, so the totals are 20, 40 and then 50 in
            // place of 60: only the torrent's bound can stop the last ten.
            const int expected = std::min(50, 20 * (p + 1));
            QVERIFY2(
                QTest::qWaitFor([&] { return TexTrackers(t.handle).size() >= expected; }, 5000),
                qPrintable(QString::number(TexTrackers(t.handle).size())));
        }
        // The waits above accept more than expected; this is the check that fails on a 51st
        // tracker.
        QCOMPARE(TexTrackers(t.handle).size(), 50);
    }

    // Trackers from the metainfo go to a peer that speaks "lt_tex", soon after the
    // handshake, unless it says it holds the same list. Trackers nobody has
    // verified (added by the client or by peers) are not passed on.
    void sessionSendsItsTrackers_data() {
        QTest::addColumn<QByteArray>("tr");
        QTest::addColumn<bool>("listExpected");
        QTest::newRow("no list hash") << QByteArray() << true;
        // A valid hash that differs from the session's own, so the session has to compare the
        // value and not merely see that one is present.
        QTest::newRow("another list") << ListHash({"http://127.0.0.7/announce"}) << true;
        QTest::newRow("same list") << ListHash({kTracker0, kTracker1}) << false;
    }
    void sessionSendsItsTrackers() {
        QFETCH(QByteArray, tr);
        QFETCH(bool, listExpected);
        const SeedTorrent t = m_seed->AddSeed(false, {{0, kTracker0}, {1, kTracker1}});
        QVERIFY(t.handle.is_valid());
        // This tracker comes from the client and the next one is marked as taken from a peer.
        // Neither may turn up in the list sent, nor change the "tr" hash checked below.
        t.handle.add_tracker(lt::announce_entry("http://127.0.0.5:6969/announce"));
        lt::announce_entry fromPeer("http://127.0.0.6:6969/announce");
        fromPeer.source = lt::announce_entry::source_tex;
        fromPeer.tier = 1;
        t.handle.add_tracker(fromPeer);

        CRawPeer peer;
        Offer offer;
        QVERIFY(Open(peer, t, offer, PeerHandshake(tr)));
        // The torrent has four trackers by now, yet the hash covers just the two from the
        // metainfo.
        QCOMPARE(QByteArray::fromStdString(offer.tr), ListHash({kTracker0, kTracker1}));

        // That nothing is sent can only be shown by waiting, so the row with the same list uses up
        // its 3 s.
        const std::optional<QByteArray> msg =
            peer.WaitExtended(kPeerTexId, listExpected ? 5000 : 3000);
        QCOMPARE(msg.has_value(), listExpected);
        if (!msg) return;
        lt::error_code ec;
        const lt::bdecode_node root = lt::bdecode({msg->constData(), msg->size()}, ec);
        QVERIFY(!ec);
        const lt::bdecode_node list = root.dict_find_list("added");
        QVERIFY(list);
        std::set<std::string> urls;
        for (int i = 0; i < list.list_size(); ++i)
            urls.insert(std::string(list.list_string_value_at(i)));
        // Compared as sets, since the order of the URLs in the message does not matter.
        QCOMPARE(urls, (std::set<std::string>{kTracker0, kTracker1}));
    }

    // Messages that arrive a few bytes at a time are acted on once, when whole.
    void splitMessagesAreReadWhole() {
        const SeedTorrent t = m_seed->AddSeed(false, {{0, kTracker0}});
        CRawPeer peer;
        Offer offer;
        QVERIFY(Open(peer, t, offer));
        auto sendSlowly = [&](int id, const QByteArray& body) {
            QByteArray msg = Int32(2 + body.size()) + char(20) + char(id) + body;
            // One byte per write, with a pause so that they are not joined on the way. The nine
            // bytes of the metadata request take at least 135 ms, and the session sees the length,
            // ids and body in fragments.
            for (char c : msg) {
                peer.SendRaw(QByteArray(1, c));
                QThread::msleep(15);
            }
        };
        sendSlowly(offer.nLegacyMetadata, Request(0, 256));
        const std::optional<QByteArray> answer = peer.WaitExtended(kPeerMetadataId, 5000);
        QVERIFY(answer && answer->size() > 9);
        QCOMPARE(QCryptographicHash::hash(answer->mid(9), QCryptographicHash::Sha1),
                 QByteArray(t.ih.data(), 20));

        // The same connection goes on with the other extension, so bytes left over from the first
        // message would spoil this one.
        sendSlowly(offer.nTex, TexBody({kSentinel}));
        QVERIFY(QTest::qWaitFor([&] { return HasTracker(t.handle, kSentinel); }, 5000));
        QVERIFY(!peer.WaitExtended(kPeerMetadataId, 300));  // one answer only
    }

    // A peer that sends nonsense is dropped or ignored; nothing it says is taken
    // beyond the bounds, and a well-behaved peer is served all the while.
    void malformedMessagesLeaveOthersServed_data() {
        QTest::addColumn<QString>("extension");  // "lt_tex" or "LT_metadata"
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("declared");  // message length told, -1: the true one
        QTest::addColumn<int>("repeat");
        QTest::addColumn<bool>("handshake");   // the peer announces the extensions first
        QTest::addColumn<QString>("then");     // closed, alive, hangup
        QTest::addColumn<int>("texTrackers");  // trackers the torrent takes from it

        const QString meta = "LT_metadata";
        const QString tex = "lt_tex";
        auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        // An answer in good form, type 1 with total 1000, offset 0 and ten bytes, so that the only
        // thing wrong with it is that nobody asked.
        const QByteArray data =
            QByteArray(1, char(1)) + Int32(1000) + Int32(0) + QByteArray(10, 'x');

        row("metadata: empty body") << meta << QByteArray() << -1 << 1 << true << "closed" << 0;
        // A request is three bytes: type 0, start and count less one. This one ends after the
        // start, and the next row has a byte too many. The length is given because of the leading
        // zero.
        row("metadata: truncated request")
            << meta << QByteArray("\x00\x05", 2) << -1 << 1 << true << "closed" << 0;
        row("metadata: request too long")
            << meta << QByteArray(4, '\0') << -1 << 1 << true << "closed" << 0;
        // Each byte is valid by itself, but 255 + 2 is 257, one past the last part. The next row
        // gets the same sum from 128 + 129.
        row("metadata: start+size over 256")
            << meta << Request(255, 2) << -1 << 1 << true << "closed" << 0;
        row("metadata: start+size just over 256")
            << meta << Request(128, 129) << -1 << 1 << true << "closed" << 0;
        row("metadata: unknown type")
            << meta << QByteArray("\x07") << -1 << 1 << true << "closed" << 0;
        row("metadata: unasked data") << meta << data << -1 << 1 << true << "closed" << 0;
        row("metadata: negative offset")
            << meta << QByteArray(1, char(1)) + Int32(1000) + Int32(-5) + QByteArray(10, 'x') << -1
            << 1 << true << "closed" << 0;
        row("metadata: negative size") << meta << QByteArray(1, char(1)) + Int32(-1) + Int32(0)
                                       << -1 << 1 << true << "closed" << 0;
        // The length promises 900000 bytes and three follow, the two ids and a type. As the rest
        // never comes, the session has to act on the length alone.
        row("metadata: huge size")
            << meta << QByteArray(1, char(1)) << 900000 << 1 << true << "closed" << 0;
        // Only 15 below the largest signed 32-bit number, so that adding a few bytes to it would
        // overflow an int.
        row("metadata: length past any limit")
            << meta << QByteArray(1, char(1)) << 0x7ffffff0 << 1 << true << "closed" << 0;
        // Five bytes are declared, the two ids and a three-byte request, but the connection is cut
        // after the request's first byte, while the session waits for the rest.
        row("metadata: partial body, then gone")
            << meta << QByteArray(1, '\0') << 5 << 1 << true << "hangup" << 0;
        // The request itself is correct; what is wrong is that it comes before the peer's
        // extension handshake.
        row("metadata: before the handshake")
            << meta << Request(0, 256) << -1 << 1 << false << "closed" << 0;
        row("metadata: don't have, unasked")
            << meta << QByteArray("\x02") << -1 << 1 << true << "alive" << 0;
        // 3000 requests of nine bytes, 27000 bytes in all, handed over in one write.
        row("metadata: request flood, never read")
            << meta << Request(0, 256) << -1 << 3000 << true << "closed" << 0;

        QByteArrayList thousands;
        // 2500 URLs of 22 bytes, each with a three-byte length prefix, come to about 62 KB. The
        // doubled list gets a number on each URL, so that none is a duplicate, and is more than
        // twice as large. One row expects the first to be read and another the second to be
        // refused for its size.
        for (int i = 0; i < 2500; ++i)
            thousands << "udp://203.0.113.2:" + QByteArray::number(1000 + i);
        QByteArrayList tooMany = thousands + thousands;
        for (int i = 0; i < tooMany.size(); ++i) tooMany[i] += "/" + QByteArray::number(i);
        row("tex: empty body") << tex << QByteArray() << -1 << 1 << true << "closed" << 0;
        row("tex: not bencoded") << tex << QByteArray("garbage!") << -1 << 1 << true << "closed"
                                 << 0;
        row("tex: truncated") << tex << QByteArray("d5:addedl30:http://127") << -1 << 1 << true
                              << "closed" << 0;
        row("tex: list, not dictionary") << tex << QByteArray("l30:http://127.0.0.2:6969/announcee")
                                         << -1 << 1 << true << "closed" << 0;
        // Valid bencoding with the wrong thing inside is ignored and the peer stays, unlike bytes
        // that do not decode or are no dictionary. Here "added" is a string; the next row has a
        // list of integers, an empty list and an empty dictionary.
        row("tex: added not a list")
            << tex << QByteArray("d5:added30:http://127.0.0.2:6969/announcee") << -1 << 1 << true
            << "alive" << 0;
        row("tex: entries of wrong types")
            << tex << QByteArray("d5:addedli5eledei-3eee") << -1 << 1 << true << "alive" << 0;
        // The brackets match, so the bytes are correct bencoding; 300 nested lists are what has to
        // be refused.
        row("tex: nesting beyond reason")
            << tex << "d5:added" + QByteArray(300, 'l') + QByteArray(300, 'e') + "e" << -1 << 1
            << true << "closed" << 0;
        // Each URL has a fault in its form: the scheme, a control byte, the length, udp without a
        // port, no host, port 0, and a port above 65535.
        row("tex: bad urls only") << tex
                                  << TexBody({"ftp://127.0.0.2/", "http://127.0.0.2/\x01",
                                              "http://127.0.0.2/" + QByteArray(600, 'a'),
                                              "udp://127.0.0.2/", "http://:80/",
                                              "http://127.0.0.2:0/", "http://127.0.0.2:99999/"})
                                  << -1 << 1 << true << "alive" << 0;
        // Not an offence: the message is taken up to the bound of 20 for one peer, and the rest is
        // left.
        row("tex: thousands of trackers")
            << tex << TexBody(thousands) << -1 << 1 << true << "alive" << 20;
        row("tex: thousands, past the size limit")
            << tex << TexBody(tooMany) << -1 << 1 << true << "closed" << 0;
        row("tex: huge size") << tex << QByteArray("d") << 900000 << 1 << true << "closed" << 0;
        // 100 bytes are declared and ten follow, the two ids and a dictionary that breaks off
        // after its key.
        row("tex: partial body, then gone")
            << tex << QByteArray("d5:added") << 100 << 1 << true << "hangup" << 0;
        row("tex: before the handshake")
            << tex << TexBody({kSentinel}) << -1 << 1 << false << "closed" << 0;
    }
    void malformedMessagesLeaveOthersServed() {
        QFETCH(QString, extension);
        QFETCH(QByteArray, body);
        QFETCH(int, declared);
        QFETCH(int, repeat);
        QFETCH(bool, handshake);
        QFETCH(QString, then);
        QFETCH(int, texTrackers);

        const SeedTorrent t = m_seed->AddSeed(false, {{0, kTracker0}});
        auto bad = std::make_unique<CRawPeer>();
        Offer offer;
        QVERIFY(Open(*bad, t, offer, handshake ? std::optional(PeerHandshake()) : std::nullopt));
        const int id = extension == "lt_tex" ? offer.nTex : offer.nLegacyMetadata;
        QVERIFY(id > 0);
        // -1 means the true length, which is 2 for an empty body. A declared length replaces it
        // but leaves the bytes after it unchanged.
        const QByteArray msg =
            Int32(declared >= 0 ? declared : 2 + body.size()) + char(20) + char(id) + body;
        bad->SendRaw(msg.repeated(repeat));

        if (then == "closed") {
            QVERIFY(bad->WaitClosed(5000));
        } else if (then == "alive") {
            // Answered after the message: it was read, and the peer kept.
            bad->SendExtended(offer.nLegacyMetadata, Request(0, 1));
            QVERIFY(bad->WaitExtended(kPeerMetadataId, 5000));
        } else if (then == "hangup") {
            // Drops the connection at once, leaving the session with half a message in its buffer.
            bad->Socket().abort();
        }

        // Connects while the first peer is still there in the "alive" rows, and goes through a
        // full handshake and fetch to show that the torrent is served as before.
        CRawPeer good;
        Offer goodOffer;
        QVERIFY(Open(good, t, goodOffer));
        QVERIFY(goodOffer.nTex > 0 && goodOffer.nLegacyMetadata > 0);
        const QByteArray metadata = FetchMetadata(good, goodOffer, {256});
        QCOMPARE(QCryptographicHash::hash(metadata, QCryptographicHash::Sha1),
                 QByteArray(t.ih.data(), 20));

        // Checked after the second peer's whole exchange, so that a tracker taken late from the
        // first would show as well.
        QCOMPARE(TexTrackers(t.handle).size(), texTrackers);
        const lt::torrent_status st = t.handle.status();
        QCOMPARE(st.state, lt::torrent_status::seeding);
        QVERIFY(!st.errc);
    }

    // A peer names trackers on this machine or its network in every spelling, next
    // to a public one. The public one is taken; listeners where the others point
    // see nothing, while a tracker added there by hand is announced to at once (so
    // an accepted one would have been too).
    void hostileTrackersAreNeverContacted_data() {
        QTest::addColumn<QByteArray>("url");  // {port}: the listeners' port
        QTest::addColumn<QStringList>("listen");
        const QStringList loopback4{"127.0.0.1"};
        const QStringList any{"any"};  // a name: wherever it resolves to here
        // The URL doubles as the name of the row, so a failure shows the spelling that got
        // through.
        auto row = [](const char* url, const QStringList& listen) {
            QTest::newRow(url) << QByteArray(url) << listen;
        };
        row("http://127.0.0.1:{port}/announce", loopback4);
        // This and the next two rows try to reach another path through dot segments, plain or
        // percent-encoded. The host alone must be enough to refuse them.
        row("http://127.0.0.1:{port}/announce/../admin/delete?all=1", loopback4);
        row("http://127.0.0.1:{port}/announce/%2e%2E/admin", loopback4);
        row("http://127.0.0.1:{port}/announce%2f..%2fadmin", loopback4);
        row("udp://127.0.0.1:{port}", loopback4);
        // Short, hexadecimal, whole-number and octal spellings of one loopback address, as many
        // resolvers accept them: 2130706433 is 127 × 16777216 + 1.
        row("http://127.1:{port}/announce", loopback4);
        row("http://0x7f.1:{port}/announce", loopback4);
        row("http://2130706433:{port}/announce", loopback4);
        row("http://0177.0.0.1:{port}/announce", loopback4);
        // The unspecified address: on Linux a connection to it ends up on the machine itself.
        row("http://0.0.0.0:{port}/announce", {"0.0.0.0"});
        row("http://[::1]:{port}/announce/../x", {"::1"});
        row("udp://[::1]:{port}", {"::1"});
        // An IPv4 address written as IPv6. Connections to it go out over IPv4, which is why the
        // listener is on the IPv4 address.
        row("http://[::ffff:127.0.0.1]:{port}/announce", loopback4);
        row("http://localhost:{port}/announce", any);
        row("udp://localhost.:{port}", any);
        row("http://tracker.localhost:{port}/announce", any);
        row("http://{host}:{port}/announce", any);  // this machine's name: a single label
        // From here on the addresses are private, shared, link-local or unique local ones, all
        // among those ContactSeed puts on the loopback interface, so that a listener can be bound
        // to each.
        row("http://192.168.77.1:{port}/cgi-bin/x", {"192.168.77.1"});
        row("udp://192.168.77.1:{port}", {"192.168.77.1"});
        row("http://[::ffff:192.168.77.1]:{port}/announce", {"192.168.77.1"});
        row("http://10.7.7.7:{port}/announce", {"10.7.7.7"});
        row("http://172.16.7.7:{port}/announce", {"172.16.7.7"});
        row("http://100.64.7.7:{port}/announce", {"100.64.7.7"});
        row("http://169.254.7.7:{port}/announce", {"169.254.7.7"});
        row("http://[fd00::7]:{port}/announce", {"fd00::7"});
        row("udp://[fd00::7]:{port}", {"fd00::7"});
    }
    void hostileTrackersAreNeverContacted() {
        QFETCH(QByteArray, url);
        QFETCH(QStringList, listen);
        // Has to come before the listeners: some of the addresses they bind exist only after this
        // call.
        if (!ContactSeed()) QSKIP("needs a loopback-only namespace of its own");
        CContactListener hostile;
        QList<QHostAddress> addresses;
        // Any covers IPv4 and IPv6 alike, because a name may resolve to either.
        for (const QString& a : listen)
            addresses << (a == "any" ? QHostAddress(QHostAddress::Any) : QHostAddress(a));
        QVERIFY(hostile.Listen(addresses));
        CContactListener control;
        QVERIFY(control.Listen({QHostAddress("127.0.0.2")}));
        // Replaced only now, as the system chose the port in Listen.
        url.replace("{port}", QByteArray::number(hostile.Port()));
        // Cuts the host name at its first dot, since the row is about a name of a single label.
        url.replace("{host}", QSysInfo::machineHostName().section('.', 0, 0).toLatin1());

        const SeedTorrent t = m_contactSeed->AddSeed(false, {{0, kTracker0}});
        CRawPeer peer;
        Offer offer;
        QVERIFY(t.handle.is_valid());
        // Done step by step because Open always connects to m_seed, and this torrent belongs to
        // the other session.
        QVERIFY(peer.Connect(m_contactSeed->Port(), t.ih, m_contactSeed->NextAddress()));
        const std::optional<Offer> o = ReadOffer(peer);
        QVERIFY(o && o->nTex > 0);
        peer.SendExtensionHandshake(PeerHandshake());
        // The URL under test goes first, so once the public one is in the list, its own fate is
        // decided too.
        peer.SendExtended(o->nTex, TexBody({url, kSentinel}));
        QVERIFY(QTest::qWaitFor([&] { return !TexTrackers(t.handle).isEmpty(); }, 5000));
        QCOMPARE(TexTrackers(t.handle), QByteArrayList{kSentinel});

        lt::announce_entry byHand("http://127.0.0.2:" + std::to_string(control.Port()) +
                                  "/announce");
        // Given the source and tier that a tracker accepted from a peer would have, so its
        // announce shows what would have happened to the URL under test.
        byHand.source = lt::announce_entry::source_tex;
        byHand.tier = 1;
        t.handle.add_tracker(byHand);
        QVERIFY2(QTest::qWaitFor([&] { return !control.Contacts().isEmpty(); }, 10000),
                 "a tracker added by hand was not announced to");
        QTest::qWait(1000);  // names take a lookup longer
        // A failure prints the contacts recorded, with protocol and both addresses.
        QVERIFY2(hostile.Contacts().isEmpty(), qPrintable(hostile.Contacts().join("; ")));
    }

    // A public name may still resolve to this machine. For that libtorrent's own
    // guard stays on: an HTTP tracker on loopback gets nothing but a request for
    // /announce (here a name that resolves to loopback is added by hand).
    void namesResolvingHereGetOnlyAnAnnounce_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("contacted");
        QTest::newRow("/announce") << QByteArray("/announce") << true;
        QTest::newRow("/admin/delete?all=1") << QByteArray("/admin/delete?all=1") << false;
        QTest::newRow("/cgi-bin/x") << QByteArray("/cgi-bin/x") << false;
    }
    void namesResolvingHereGetOnlyAnAnnounce() {
        QFETCH(QByteArray, path);
        QFETCH(bool, contacted);
        CSeedSession* seed = ContactSeed();
        if (!seed) QSKIP("needs a loopback-only namespace of its own");
        // The two rows that expect no contact rest on this setting, so a configuration that turned
        // it off fails here with a clear cause.
        QVERIFY(seed->Session().get_settings().get_bool(lt::settings_pack::ssrf_mitigation));
        CContactListener listener;
        QVERIFY(listener.Listen({QHostAddress(QHostAddress::Any)}));
        const SeedTorrent t = seed->AddSeed(false, {{0, kTracker0}});
        QVERIFY(t.handle.is_valid());
        t.handle.add_tracker(lt::announce_entry(
            "http://localhost:" + std::to_string(listener.Port()) + path.toStdString()));
        // The wait ends at the first contact. In the rows that expect none it runs for the full 5
        // s, which is the proof.
        QCOMPARE(QTest::qWaitFor([&] { return !listener.Contacts().isEmpty(); }, 5000), contacted);
    }

    // A peer that stops reading and streams metadata messages is dropped long
    // before it costs the session memory or time; the torrent stays served.
    void metadataFloodDropsTheFlooder_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests");  // then keep-alives only
        QTest::addColumn<int>("payload");   // bytes of the torrent: its metadata grows with it
        // So large that the requests are not expected to run out before the drop or the time
        // limit; 200 in one row below leaves keep-alives for the rest.
        const int endless = 20000000;
        // 64 pieces of 16 KiB, whose hashes take 1280 bytes of metadata. The 32 MiB row has 2048
        // pieces and so 40 KiB of hashes.
        const int small = 1024 * 1024;
        QTest::newRow("LT_metadata: the whole metadata, over and over")
            << "LT_metadata" << Request(0, 256) << endless << small;
        QTest::newRow("LT_metadata: one part, over and over")
            << "LT_metadata" << Request(7, 1) << endless << small;
        // A message of type 2 calls for no answer, so nothing piles up on the session's side and
        // only counting the messages can end this flood.
        QTest::newRow("LT_metadata: don't have, never asked")
            << "LT_metadata" << QByteArray("\x02") << endless << small;
        // Fewer requests than the bound, but answers (40 KiB each) that are never read.
        QTest::newRow("LT_metadata: 200 large answers, never read")
            << "LT_metadata" << Request(0, 256) << 200 << 32 * 1024 * 1024;
        QTest::newRow("ut_metadata: the first piece, over and over")
            << "ut_metadata" << UtMetadataRequest(0) << endless << small;
        // Piece 99 would start at 99 × 16 KiB, far behind the end of metadata this small, so the
        // session can only refuse, over and over.
        QTest::newRow("ut_metadata: a piece that does not exist")
            << "ut_metadata" << UtMetadataRequest(99) << endless << small;
        // Type 2 refuses a piece the session has not requested; like "don't have" above, it brings
        // no answer.
        QTest::newRow("ut_metadata: refusals, never asked")
            << "ut_metadata" << QByteArray("d8:msg_typei2e5:piecei0ee") << endless << small;
    }
    void metadataFloodDropsTheFlooder() {
        QFETCH(QString, extension);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);
        QFETCH(int, payload);
        const SeedTorrent t = m_seed->AddSeed(false, {{0, kTracker0}}, payload);
        CRawPeer flooder;
        Offer offer;
        QVERIFY(Open(flooder, t, offer));
        // Only after Open, which still had to read the session's handshake.
        StopReading(flooder);
        const int id = extension == "ut_metadata" ? offer.nUtMetadata : offer.nLegacyMetadata;
        FloodReport flood;
        FloodRequests(flooder, ExtendedWireMessage(id, body), requests, 10000, t.handle, flood);
        qInfo(
            "%lld requests written in %lld ms; resident %lld -> %lld KiB; slowest status() %lld ms",
            flood.nRequests, flood.nElapsedMs, flood.nRssBeforeKiB, flood.nRssPeakKiB,
            flood.nSlowestStatusMs);
        QVERIFY2(flood.bClosed, "the flooder is still connected");
        // 64 MiB, counted for the whole process, so what the flooding side holds in its own write
        // buffer is included.
        QVERIFY(flood.nRssPeakKiB - flood.nRssBeforeKiB < 64 * 1024);
        // The slowest of the samples taken about every 100 ms, so one long stall of the session's
        // thread is enough to fail.
        QVERIFY(flood.nSlowestStatusMs < 1500);

        CRawPeer good;
        Offer goodOffer;
        // A peer from a new address, so this also shows that dropping the flooder left the torrent
        // open to others.
        QVERIFY(Open(good, t, goodOffer));
        const QByteArray legacy = FetchMetadata(good, goodOffer, {256});
        QCOMPARE(QCryptographicHash::hash(legacy, QCryptographicHash::Sha1),
                 QByteArray(t.ih.data(), 20));
        // The same dictionary by the other route: its hash has to match as well, whichever
        // extension was flooded.
        QCOMPARE(
            QCryptographicHash::hash(FetchUtMetadata(good, goodOffer), QCryptographicHash::Sha1),
            QByteArray(t.ih.data(), 20));
    }

    // A peer that reads its answers may fetch the whole metadata twice, a part or
    // piece at a time; one request more and it is dropped.
    void metadataRequestsWithinTheBound_data() {
        QTest::addColumn<QString>("extension");
        QTest::newRow("LT_metadata") << "LT_metadata";
        QTest::newRow("ut_metadata") << "ut_metadata";
    }
    void metadataRequestsWithinTheBound() {
        QFETCH(QString, extension);
        const bool ut = extension == "ut_metadata";
        const SeedTorrent t = m_seed->AddSeed(false, {{0, kTracker0}});
        CRawPeer peer;
        Offer offer;
        QVERIFY(Open(peer, t, offer));
        const int id = ut ? offer.nUtMetadata : offer.nLegacyMetadata;
        // Each answer is read before the next request, so unread data cannot be the cause of a
        // drop and the count alone is tested. The legacy parts run from 0 to 255 and start again;
        // the metadata here fits in one ut_metadata piece, so piece 0 is all of it.
        for (int i = 0; i < kMaxMetadataMessagesPerPeer; ++i) {
            peer.SendExtended(id, ut ? UtMetadataRequest(0) : Request(i % 256, 1));
            QVERIFY2(peer.WaitExtended(ut ? kPeerUtMetadataId : kPeerMetadataId, 5000),
                     qPrintable(QString("request %1 not answered").arg(i + 1)));
        }
        // One past the bound, and a request like the ones just answered, so the drop can only come
        // from the count.
        peer.SendExtended(id, ut ? UtMetadataRequest(0) : Request(0, 1));
        QVERIFY(peer.WaitClosed(5000));
    }
};

// Creates a QCoreApplication, which gives the sockets and qWaitFor an event loop without needing a
// display.
QTEST_GUILESS_MAIN(ExtensionsSessionTest)
#include "tst_extensions_session.moc"
