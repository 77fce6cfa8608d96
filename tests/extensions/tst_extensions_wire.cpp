// The message formats of tracker exchange and the older metadata transfer, and the
// checks on what a peer sends, without a session.
#include <QCryptographicHash>
#include <QtEndian>
#include <QtTest>

#include "engine/extensions/MetadataTransferWire.h"
#include "engine/extensions/TrackerExchangeWire.h"
#include "engine/extensions/TrackerUrl.h"

namespace {

// The span borrows the array's memory, so the QByteArray has to outlive the call it is passed to;
// a temporary is fine within a single expression. The size travels along, so NUL bytes inside the
// data survive.
lt::span<char const> Span(const QByteArray& b) { return {b.constData(), b.size()}; }
// Copies with an explicit length, because the encoded messages contain NUL bytes that would end a
// plain C string.
QByteArray Bytes(const std::vector<char>& v) { return QByteArray(v.data(), int(v.size())); }

}  // namespace

// Qt Test finds the private slots through the meta-object and runs each as a test of its own. A
// slot named with the suffix _data runs first and fills a table; the slot without the suffix then
// runs once per row. The slots share no state, so their order doesn't matter. A failed QCOMPARE or
// QVERIFY returns from the slot it stands in.
class ExtensionsWireTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The column names and types must match the QFETCH calls in trackerUrl(), and each row streams
    // its values in column order. This table is about syntax; which hosts may be contacted is the
    // matter of publicTrackerUrl, and so the loopback literal below is accepted here.
    void trackerUrl_data() {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("http") << QByteArray("http://tracker.example.org/announce") << true;
        QTest::newRow("http with port and query")
            << QByteArray("http://tracker.example.org:6969/announce?passkey=ab12") << true;
        QTest::newRow("https") << QByteArray("https://tracker.example.org/announce") << true;
        QTest::newRow("udp") << QByteArray("udp://tracker.example.org:6969") << true;
        QTest::newRow("udp with path")
            << QByteArray("udp://tracker.example.org:6969/announce") << true;
        QTest::newRow("ipv6 literal") << QByteArray("http://[::1]:6969/announce") << true;
        QTest::newRow("user info")
            << QByteArray("http://user:pw@tracker.example.org/announce") << true;
        // The prefix is 17 bytes long (7 for the scheme, 9 for the host, 1 for the slash), so the
        // padding brings the whole URL to exactly 512 bytes. Together with the next row this pins
        // the limit: 512 is still accepted, 513 is not.
        QTest::newRow("512 bytes") << "http://t.example/" + QByteArray(512 - 17, 'a') << true;

        QTest::newRow("513 bytes") << "http://t.example/" + QByteArray(513 - 17, 'a') << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("scheme only") << QByteArray("http://") << false;
        QTest::newRow("ftp") << QByteArray("ftp://tracker.example.org/announce") << false;
        QTest::newRow("file") << QByteArray("file:///etc/passwd") << false;
        QTest::newRow("javascript") << QByteArray("javascript:alert(1)") << false;
        // The scheme is matched case-sensitively, unlike the host names in publicTrackerUrl, where
        // mixed case is accepted.
        QTest::newRow("upper-case scheme") << QByteArray("HTTP://tracker.example.org/") << false;
        QTest::newRow("no scheme") << QByteArray("tracker.example.org:6969/announce") << false;
        // A udp tracker has no default port, so the port is mandatory there, while http and https
        // URLs may leave it out.
        QTest::newRow("udp without port")
            << QByteArray("udp://tracker.example.org/announce") << false;
        QTest::newRow("empty host") << QByteArray("http://:6969/announce") << false;
        // These rows mark the ends of the port range: 0 and 65536 both lie just outside 1 to
        // 65535. The row after them requires the whole port to be digits, so a number with a
        // trailing letter doesn't pass as 69.
        QTest::newRow("port zero") << QByteArray("http://tracker.example.org:0/") << false;
        QTest::newRow("port too big") << QByteArray("http://tracker.example.org:65536/") << false;
        QTest::newRow("port not a number")
            << QByteArray("http://tracker.example.org:69a/") << false;
        QTest::newRow("empty port") << QByteArray("udp://tracker.example.org:/") << false;
        QTest::newRow("unclosed ipv6") << QByteArray("http://[::1:6969/announce") << false;
        QTest::newRow("space") << QByteArray("http://tracker.example.org/ann ounce") << false;
        QTest::newRow("control character")
            << QByteArray("http://tracker.example.org/\x01") << false;
        QTest::newRow("newline") << QByteArray("http://tracker.example.org/\r\nHost: x") << false;
        // The length of 29 is the 27 bytes up to the slash plus the NUL and the x. Without it the
        // array would end at the NUL, leaving an acceptable URL, and the row would fail.
        QTest::newRow("nul") << QByteArray("http://tracker.example.org/\0x", 29) << false;
        QTest::newRow("binary") << QByteArray("http://tracker.example.org/\xff\xfe") << false;
        // The literal is split because a hex escape takes as many hex digits as follow it: the c
        // of "cker" would otherwise be read as part of \xa4.
        QTest::newRow("utf-8 host") << QByteArray(
                                           "http://tr\xc3\xa4"
                                           "cker.example.org/")
                                    << false;
        QTest::newRow("odd host characters") << QByteArray("http://tracker$example.org/") << false;
    }
    void trackerUrl() {
        QFETCH(QByteArray, url);
        QFETCH(bool, accepted);
        // The view is built from pointer and size rather than from the C string, so that the check
        // sees the bytes after an embedded NUL.
        QCOMPARE(
            IsExchangeableTrackerUrl(std::string_view(url.constData(), std::size_t(url.size()))),
            accepted);
    }

    // What a peer may make the session contact: a public host, a path that stays
    // where it points. Each refused row is a form that reaches this machine or its
    // network through libtorrent and the system's resolver.
    void publicTrackerUrl_data() {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<bool>("accepted");
        // The URL doubles as the row name, so a failure report shows the offending address
        // directly. The length comes from the terminating NUL, so a URL with an embedded NUL can't
        // be listed this way.
        auto row = [](const char* url, bool accepted) {
            QTest::newRow(url) << QByteArray(url) << accepted;
        };

        row("http://tracker.example.org/announce", true);
        row("https://tracker.example.org:443/announce", true);
        row("udp://tracker.example.org:6969/announce", true);
        row("udp://tracker.example.org:6969", true);
        row("http://tracker.example.org./announce", true);  // fully qualified
        row("http://Tracker.Example.ORG/announce", true);
        row("http://user:pw@tracker.example.org/announce", true);
        row("http://localhost.example.org/announce", true);        // localhost only as the suffix
        row("http://10.example.org/announce", true);               // a name, not a number
        row("http://tracker.example.org/announce?x=/../y", true);  // the query is no path
        // Dots are harmless unless they make up a whole path segment of one or two dots; a leading
        // dot, dots within a name and a segment of three dots all stay acceptable. The next row
        // says the same of an encoded dot inside a name.
        row("http://tracker.example.org/.well-known/a..b/...", true);
        row("http://tracker.example.org/announce%2ephp", true);
        row("http://203.0.113.7:6969/announce", true);
        row("http://8.8.8.8/announce", true);
        row("http://1.0.0.0/", true);
        row("http://9.255.255.255/", true);
        row("http://11.0.0.0/", true);
        row("http://100.63.255.255/", true);
        row("http://100.128.0.0/", true);
        row("http://126.255.255.255/", true);
        row("http://128.0.0.0/", true);
        row("http://169.253.255.255/", true);
        row("http://172.15.255.255/", true);
        row("http://172.32.0.0/", true);
        row("http://192.167.255.255/", true);
        row("http://223.255.255.255/", true);
        row("http://[2001:db8::7]:6969/announce", true);
        row("http://[2606:4700:4700::1111]/announce", true);
        row("http://[::ffff:8.8.8.8]/announce", true);
        row("http://[64:ff9b::808:808]/announce", true);

        // loopback and "this network", in every spelling a resolver takes
        row("http://127.0.0.1:8081/announce/../admin/delete?all=1", false);
        row("http://127.0.0.1/announce", false);
        row("http://127.255.255.254/announce", false);
        // In the classic inet_aton notation the last part fills all the remaining bytes, so 127.1
        // and 127.0.1 both mean 127.0.0.1. A check that expects four decimal parts would take them
        // for names.
        row("http://127.1/announce", false);
        row("http://127.0.1/announce", false);
        row("http://0x7f.1/announce", false);
        row("http://0X7F.0.0.1/announce", false);
        // One number may stand for all 32 bits: 0x7f000001 equals 127 * 2^24 + 1, which is
        // 2130706433 in the next row. A leading zero means octal, so 0177 is 127 and 017700000001
        // is the same address again.
        row("http://0x7f000001/announce", false);
        row("http://2130706433/announce", false);
        row("http://0177.0.0.1/announce", false);
        row("http://017700000001/announce", false);
        row("http://127.0.0.1./announce", false);
        row("http://0.0.0.0:6969/announce", false);
        row("http://0/announce", false);
        row("http://0x/announce", false);
        row("http://[::1]:8084/announce/../x", false);
        row("http://[0:0:0:0:0:0:0:1]/announce", false);
        row("http://[::]/announce", false);
        row("http://[::ffff:127.0.0.1]/announce", false);
        row("http://[::FFFF:7f00:1]/announce", false);
        row("http://[::127.0.0.1]/announce", false);
        row("http://[64:ff9b::7f00:1]/announce", false);
        row("http://[2002:7f00:1::1]/announce", false);
        // private, shared, link-local, unique-local, multicast, reserved
        row("http://192.168.77.1/cgi-bin/x", false);
        row("udp://192.168.77.1:53", false);
        row("http://10.0.0.1/announce", false);
        row("http://10.255.255.255/announce", false);
        row("http://172.16.0.1/announce", false);
        row("http://172.31.255.255/announce", false);
        row("http://100.64.0.1/announce", false);
        row("http://100.127.255.254/announce", false);
        row("http://169.254.169.254/latest/meta-data/", false);
        // Hexadecimal parts may be mixed with decimal ones: 0xc0 is 192 and 0xa8 is 168, giving
        // 192.168.1.1.
        row("http://0xc0.0xa8.1.1/announce", false);
        row("http://3232235777/announce", false);  // 192.168.1.1
        row("http://[::ffff:192.168.1.1]/announce", false);
        row("http://[::ffff:c0a8:101]/announce", false);
        row("http://[::ffff:10.0.0.1]/announce", false);
        // The link-local range fe80::/10 reaches up to febf, so comparing the first group with
        // fe80 alone would miss the next row. Likewise fc00::/7 takes in both fc00 and fd00.
        row("http://[fe80::1]/announce", false);
        row("http://[febf::1]/announce", false);
        row("http://[fec0::1]/announce", false);
        row("http://[fd00::7]/announce", false);
        row("http://[fc00::1]/announce", false);
        row("http://[ff02::1]/announce", false);
        row("http://224.0.0.1/announce", false);
        row("udp://239.255.255.250:1900", false);
        row("http://240.0.0.1/announce", false);
        row("http://255.255.255.255/announce", false);
        // numbers that are no address
        row("http://1.2.3.4.5/announce", false);
        row("http://256.0.0.1/announce", false);
        row("http://1.2.3.256/announce", false);
        // With three parts the last one covers 16 bits, so its maximum is 0xffff and 0x10000 is
        // one too large. In the same way 4294967296 is 2^32, one more than a single number can
        // hold.
        row("http://1.2.0x10000/announce", false);
        row("http://4294967296/announce", false);
        // The leading zero announces octal, and 8 is not an octal digit. Such a host is refused
        // outright instead of being tried as a name.
        row("http://08.0.0.1/announce", false);
        // A numeric last label makes the host count as a number, whatever comes before it. The
        // accepted 10.example.org is the opposite case: numeric at the front, but ending in a
        // name.
        row("http://example.0x10/announce", false);
        row("http://example.123/announce", false);
        row("http://[::1::2]/announce", false);
        row("http://[1.2.3.4]/announce", false);
        // names that only mean something here
        row("http://localhost:8081/announce", false);
        row("http://LocalHost/announce", false);
        row("http://localhost./announce", false);
        row("http://tracker.localhost/announce", false);
        row("http://a.b.LOCALHOST./announce", false);
        // A single label is completed by the local resolver's search list, so what it points to
        // depends on this machine's network. A trailing dot doesn't change the verdict.
        row("http://tracker/announce", false);
        row("http://tracker./announce", false);
        row("http://printer.local/announce", false);
        row("http://router.home.arpa/announce", false);
        row("http://db.internal/announce", false);
        row("http://a..example.org/announce", false);
        row("http://.example.org/announce", false);
        // paths that climb out of where they point
        row("http://tracker.example.org/announce/../admin", false);
        row("http://tracker.example.org/./announce", false);
        row("http://tracker.example.org/announce/..", false);
        row("http://tracker.example.org/announce/.", false);
        row("http://tracker.example.org/..", false);
        // Percent-encoded dots count as dots in either letter case and also when mixed with plain
        // ones, since a server may decode the path before resolving it.
        row("http://tracker.example.org/announce/%2e%2e/admin", false);
        row("http://tracker.example.org/announce/%2E%2e/admin", false);
        row("http://tracker.example.org/announce/.%2E/admin", false);
        row("http://tracker.example.org/announce/%2e/admin", false);
        // Decoding %25 yields a percent sign, so one pass turns this into %2e%2e and a second pass
        // into two dots. Looking at a single level of encoding would not be enough.
        row("http://tracker.example.org/announce/%252e%252e/admin", false);
        // An encoded slash or backslash can become a separator once decoded, which would turn the
        // dots between them into a segment of their own.
        row("http://tracker.example.org/announce%2f..%2fadmin", false);
        row("http://tracker.example.org/announce%2F%2e%2e%2Fadmin", false);
        row("http://tracker.example.org/announce\\..\\admin", false);
        row("http://tracker.example.org/announce%5c..%5cadmin", false);
        // Some servers strip path parameters after a semicolon, which leaves a plain two-dot
        // segment.
        row("http://tracker.example.org/announce/..;/admin", false);
        row("http://tracker.example.org/announce#/../admin", false);
        row("udp://tracker.example.org:6969/../x", false);
        // user info that would make libtorrent see another host than the one checked
        row("http://x:y@127.0.0.1@tracker.example.org/announce", false);
        row("http://127.0.0.1@tracker.example.org/announce", false);
        // User info of this form is accepted before a public host above, so here it is the host
        // itself that causes the refusal.
        row("http://a:b@127.0.0.1/announce", false);
        // and whatever is not exchangeable at all
        row("ftp://tracker.example.org/announce", false);
        row("udp://tracker.example.org/announce", false);
        row("http://tracker.example.org/\x01", false);
    }
    void publicTrackerUrl() {
        QFETCH(QByteArray, url);
        QFETCH(bool, accepted);
        QCOMPARE(IsPublicTrackerUrl(std::string_view(url.constData(), std::size_t(url.size()))),
                 accepted);
    }

    // The second column tells whether the parser returns a value at all. A readable dictionary
    // without usable entries gives an empty list, whereas a body that can't be read as a
    // dictionary gives no value.
    void texParse_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("dictionary");
        QTest::addColumn<QStringList>("urls");
        QTest::newRow("two urls") << QByteArray("d5:addedl8:http://a8:http://bee") << true
                                  << QStringList{"http://a", "http://b"};
        QTest::newRow("other keys too") << QByteArray("d5:addedl8:http://ae7:droppedl8:http://cee")
                                        << true << QStringList{"http://a"};
        // The list holds the integer i5e, the URL, an empty list (le) and an empty dictionary
        // (de). The odd entries are dropped one by one without losing the URL or failing the
        // message.
        QTest::newRow("entries of other types skipped")
            << QByteArray("d5:addedli5e8:http://aledeee") << true << QStringList{"http://a"};
        QTest::newRow("no added list") << QByteArray("d1:xi1ee") << true << QStringList{};
        QTest::newRow("added not a list")
            << QByteArray("d5:added8:http://ae") << true << QStringList{};
        QTest::newRow("empty") << QByteArray() << false << QStringList{};
        QTest::newRow("list") << QByteArray("l8:http://ae") << false << QStringList{};
        QTest::newRow("truncated") << QByteArray("d5:addedl8:http") << false << QStringList{};
        QTest::newRow("string length past the end")
            << QByteArray("d5:addedl99999:xee") << false << QStringList{};
        QTest::newRow("negative string length")
            << QByteArray("d5:addedl-1:xee") << false << QStringList{};
        // The brackets balance, so this is well-formed bencoding and the depth of 100 lists is
        // what gets it refused. The whole message is rejected, unlike the row above where "added"
        // merely has the wrong type.
        QTest::newRow("nested beyond reason")
            << "d5:added" + QByteArray(100, 'l') + QByteArray(100, 'e') + "e" << false
            << QStringList{};
        QTest::newRow("garbage") << QByteArray("\xff\x00\x13garbage", 10) << false << QStringList{};
    }
    void texParse() {
        QFETCH(QByteArray, body);
        QFETCH(bool, dictionary);
        QFETCH(QStringList, urls);
        const auto parsed = ParseTexMessage(Span(body));
        QCOMPARE(parsed.has_value(), dictionary);
        // Nothing is left to compare when the parser was meant to refuse the body, and
        // dereferencing the empty optional would be undefined.
        if (!parsed) return;
        QStringList got;
        for (const std::string& s : *parsed) got << QString::fromStdString(s);
        QCOMPARE(got, urls);
    }

    void texEncodeFramesAndRoundTrips() {
        const std::vector<std::string> urls{"http://a.example/announce", "udp://b.example:6969"};
        const QByteArray msg = Bytes(EncodeTexMessage(7, urls));
        // The big-endian length prefix doesn't count its own four bytes. Here the bencoded body
        // has 62 bytes and the two id bytes make 64, in a message of 68.
        QCOMPARE(qFromBigEndian<quint32>(msg.constData()), quint32(msg.size() - 4));
        // 20 is the message id that the BitTorrent extension protocol uses for extended messages;
        // the byte after it is the extension's own id, passed in as 7.
        QCOMPARE(msg.at(4), char(20));
        QCOMPARE(msg.at(5), char(7));
        QCOMPARE(msg.mid(6),
                 QByteArray("d5:addedl25:http://a.example/announce20:udp://b.example:6969ee"));
        // The parser takes the body without the six header bytes. Comparing whole vectors also
        // fixes the order of the URLs.
        QCOMPARE(ParseTexMessage(Span(msg.mid(6))), std::optional(urls));
    }

    // Older peers compare "tr" with SHA-1 over their sorted, concatenated list.
    void listHashIsSha1OfSortedList() {
        const lt::sha1_hash h = TrackerListHash({"udp://b:1", "http://a/announce", "http://c/"});
        // The input is given unsorted above and expected here in byte order, joined with no
        // separator between the URLs.
        const QByteArray expected = QCryptographicHash::hash("http://a/announcehttp://c/udp://b:1",
                                                             QCryptographicHash::Sha1);
        QCOMPARE(QByteArray(h.data(), 20), expected);
        // The same set in another order must give the same hash, or two peers with equal lists
        // would believe that they differ.
        QCOMPARE(TrackerListHash({"http://c/", "http://a/announce", "udp://b:1"}), h);
        QVERIFY(TrackerListHash({"http://a/announce"}) != h);
    }

    // A request is three bytes: type 0, the first part, and the number of parts minus one. The
    // last byte thus spans 1 to 256, and start plus count may not exceed 256.
    void legacyParse_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        // The kinds are stored as int so that the table needs no registered metatype for the enum.
        const int request = int(LegacyMetadataKind::Request);
        const int dontHave = int(LegacyMetadataKind::DontHave);
        const int invalid = int(LegacyMetadataKind::Invalid);
        QTest::newRow("first part") << QByteArray("\x00\x00\x00", 3) << request << 0 << 1;
        QTest::newRow("everything") << QByteArray("\x00\x00\xff", 3) << request << 0 << 256;
        QTest::newRow("last part") << QByteArray("\x00\xff\x00", 3) << request << 255 << 1;
        // Byte 0x80 means 129 parts, and 127 + 129 is exactly 256. The next row starts one part
        // later and reaches 257, so it is invalid rather than shortened.
        QTest::newRow("up to the end") << QByteArray("\x00\x7f\x80", 3) << request << 127 << 129;
        QTest::newRow("one past the end") << QByteArray("\x00\x80\x80", 3) << invalid << 0 << 0;
        QTest::newRow("far past the end") << QByteArray("\x00\xff\xff", 3) << invalid << 0 << 0;
        QTest::newRow("don't have") << QByteArray("\x02") << dontHave << 0 << 0;
        QTest::newRow("don't have, too long") << QByteArray("\x02\x00", 2) << invalid << 0 << 0;
        QTest::newRow("empty") << QByteArray() << invalid << 0 << 0;
        QTest::newRow("request, truncated") << QByteArray("\x00\x05", 2) << invalid << 0 << 0;
        QTest::newRow("request, too long") << QByteArray(4, '\0') << invalid << 0 << 0;
        // This is a complete data message: type 1, a total of 16, an offset of 0 and two payload
        // bytes. It is classed as invalid all the same, so incoming data is never handed on.
        QTest::newRow("data, never asked for")
            << QByteArray("\x01\x00\x00\x00\x10\x00\x00\x00\x00xx", 11) << invalid << 0 << 0;
        QTest::newRow("unknown type") << QByteArray("\x03") << invalid << 0 << 0;
    }
    void legacyParse() {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(int, start);
        QFETCH(int, count);
        const LegacyMetadataMessage m = ParseLegacyMetadataMessage(Span(body));
        QCOMPARE(int(m.kind), kind);
        // Start and count have a meaning for requests alone; the zeros in the other rows are
        // fillers that aren't checked.
        if (m.kind != LegacyMetadataKind::Request) return;
        QCOMPARE(m.nStart, start);
        QCOMPARE(m.nCount, count);
    }

    // A slice runs from total * start / 256 to total * (start + count) / 256, both rounded up. For
    // 1000 bytes, part 255 begins at 996.09, hence 997, and ends at 1000, which leaves 3 bytes.
    void slice_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("length");
        QTest::newRow("whole") << 1000 << 0 << 256 << true << 0 << 1000;
        QTest::newRow("first part rounds up") << 1000 << 0 << 1 << true << 0 << 4;
        QTest::newRow("last part") << 1000 << 255 << 1 << true << 997 << 3;
        // With fewer bytes than parts some slices are empty: 100/256 and 200/256 both round up to
        // 1. That is a valid answer of length 0, not a refusal.
        QTest::newRow("smaller than the parts") << 100 << 1 << 1 << true << 1 << 0;
        // The product 0x7fffffff * 128 doesn't fit in 32 bits, so the calculation has to be done
        // in a wider type.
        QTest::newRow("large metadata, no overflow")
            << 0x7fffffff << 128 << 128 << true << 0x40000000 << 0x3fffffff;
        QTest::newRow("no metadata") << 0 << 0 << 256 << false << 0 << 0;
        QTest::newRow("negative start") << 1000 << -1 << 2 << false << 0 << 0;
        QTest::newRow("nothing asked") << 1000 << 0 << 0 << false << 0 << 0;
        QTest::newRow("past the end") << 1000 << 200 << 57 << false << 0 << 0;
    }
    void slice() {
        QFETCH(int, total);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(bool, valid);
        QFETCH(int, offset);
        QFETCH(int, length);
        const auto s = SliceOfMetadata(total, start, count);
        QCOMPARE(s.has_value(), valid);
        if (!s) return;
        QCOMPARE(s->nOffset, offset);
        QCOMPARE(s->nLength, length);
    }

    // Parts asked for one after another cover the metadata exactly, so that an
    // older peer can put it together from any run of requests.
    void slicesTileTheMetadata() {
        // The totals lie below, at and above 256, where the rounding changes character. With a
        // total of 1, part 0 gets the byte and the other 255 parts are empty.
        for (int total : {1, 255, 256, 257, 1000, 12345, 500 * 1024}) {
            int end = 0;
            for (int part = 0; part < 256; ++part) {
                const auto s = SliceOfMetadata(total, part, 1);
                QVERIFY(s);
                // Each part has to begin where the previous one ended, so there is neither a gap
                // nor an overlap; the check after the loop makes sure that the last part reaches
                // the end.
                QCOMPARE(s->nOffset, end);
                end = s->nOffset + s->nLength;
            }
            QCOMPARE(end, total);
        }
    }

    void legacyEncode() {
        const QByteArray bytes = "abcdef";
        const QByteArray data = Bytes(EncodeLegacyMetadataData(9, 1000, 250, Span(bytes)));
        // The length 0x11 is 17: id 20, extension id 9, type 1, four bytes each for the total
        // (0x3e8 is 1000) and the offset (0xfa is 250), and six payload bytes. The literal is
        // split before "abcdef" because those letters are hex digits and would extend the \xfa
        // escape.
        QCOMPARE(data, QByteArray("\x00\x00\x00\x11\x14\x09\x01\x00\x00\x03\xe8\x00\x00\x00\xfa"
                                  "abcdef",
                                  21));
        // A refusal carries no part numbers: after the two ids comes the single type byte 2, the
        // same body that legacyParse reads as DontHave.
        QCOMPARE(Bytes(EncodeLegacyMetadataDontHave(9)),
                 QByteArray("\x00\x00\x00\x03\x14\x09\x02", 7));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(ExtensionsWireTest)
#include "tst_extensions_wire.moc"
