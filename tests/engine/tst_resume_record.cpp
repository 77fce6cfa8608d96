// The resume record: what a damaged or foreign file makes of it, which of its
// contents the engine takes, and when the files in the folder still fit it.
#include <libtorrent/address.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/entry.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>
#include <iterator>

#include "engine/ResumeRecord.h"
#include "tests/engine/TinyDeployment.h"

namespace {

// The tests never create this folder. The state of the files is handed in as stamps, so the path
// only has to survive a round trip and compare equal, non-ASCII letters and closing slash
// included.
constexpr char kFolder[] = "/data/游戏/";
constexpr qint64 kFileTime = 1'700'000'000'000;  // the file's time when the record was written
// Ten milliseconds after the file's own time, so that a test can place a file between the two:
// kWritten - 1 is later than kFileTime and still older than the record.
constexpr qint64 kWritten = kFileTime + 10;

// A body of the program's own form, sealed with its header and digest, as a
// stranger could make one.
std::string Seal(const std::string& body) {
    // An empty record is made only to borrow its first line. The header is thus whatever the
    // program writes now, and no copy of it has to be kept here.
    const std::string made = MakeResumeRecord({}, {}, 0);
    const std::string header = made.substr(0, made.find('\n') + 1);
    // The digest covers the body alone and is stored as 32 raw bytes, not as hex. A sealed body
    // therefore passes the digest check, and a refusal must come from what the body holds.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256);
    return header + digest.toStdString() + body;
}

std::string Bencode(const lt::entry& e) {
    std::string s;
    lt::bencode(std::back_inserter(s), e);
    return s;
}

// The body of a record for ti in kFolder: every piece there, the file of nSize bytes.
lt::entry Body(const lt::torrent_info& ti, qint64 nSize) {
    lt::entry e;
    e["file-format"] = "libtorrent resume file";
    e["file-version"] = 1;
    // The hash is stored as its 20 raw bytes. The length is given because a zero byte among them
    // would otherwise end the string early.
    e["info-hash"] = std::string(ti.info_hashes().v1.data(), 20);
    e["save_path"] = kFolder;
    // One byte for each piece, with the lowest bit set for a piece that is there.
    e["pieces"] = std::string(std::size_t(ti.num_pieces()), '\1');
    // One pair of size and time per file, in that order. The tests damage single parts of it by
    // position.
    e["zq3-files"].list().emplace_back(
        lt::entry::list_type{lt::entry(nSize), lt::entry(kFileTime)});
    e["zq3-written"] = kWritten;
    return e;
}

}  // namespace

class ResumeRecordTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Loaded once in initTestCase and only read afterwards. m_other serves as the foreign payload
    // whose info hash must not match.
    std::shared_ptr<const lt::torrent_info> m_ti, m_other;

    // The total stands for the size of the one file that the records describe, so it fits only a
    // torrent with a single file.
    qint64 FileSize() const { return m_ti->total_size(); }

    // The library's resume data of m_ti in kFolder: the first three pieces there,
    // the block of the fifth one.
    lt::add_torrent_params Resume() const {
        lt::add_torrent_params p;
        p.info_hashes = m_ti->info_hashes();
        p.save_path = kFolder;
        // The bit field gets its full length first, because set_bit may only touch bits that
        // exist.
        p.have_pieces.resize(m_ti->num_pieces(), false);
        for (int i = 0; i < 3; ++i) p.have_pieces.set_bit(lt::piece_index_t(i));
        // A bit field of length one with its bit set: the first block of piece 4 is there. The
        // piece itself is not marked in have_pieces.
        p.unfinished_pieces[lt::piece_index_t(4)].resize(1, true);
        // What the library writes too, and a record does not keep.
        p.trackers = {"http://tracker.example/announce"};
        p.url_seeds = {"http://seed.example/"};
        p.peers.emplace_back(lt::make_address("10.0.0.1"), std::uint16_t(6881));
        return p;
    }
    std::string Record() const {
        return MakeResumeRecord(Resume(), {{FileSize(), kFileTime}}, kWritten);
    }

private Q_SLOTS:
    void initTestCase() {
        // An empty string means that the metainfo files were written. They must exist before the
        // two torrents below are loaded from them.
        QCOMPARE(WriteTinyMetainfo(m_dir.path()), QString());
        m_ti = std::make_shared<lt::torrent_info>((m_dir.path() + "/1051.torrent").toStdString());
        m_other =
            std::make_shared<lt::torrent_info>((m_dir.path() + "/1052.torrent").toStdString());
        // Resume() uses pieces 0 to 4. With more than five pieces, piece 4 is also not the last
        // one, which may be shorter than the others.
        QVERIFY(m_ti->num_pieces() > 5);
    }

    void readsBackWhatWasWritten() {
        // Record() puts trackers, a web seed and a peer into the parameters, so the empty lists
        // checked at the end show that they were dropped and not merely absent.
        const std::optional<SResumeRecord> record = ReadResumeRecord(Record());
        QVERIFY(record);
        QVERIFY(record->params.info_hashes.v1 == m_ti->info_hashes().v1);
        QCOMPARE(record->params.save_path, std::string(kFolder));
        const auto& have = record->params.have_pieces;
        QCOMPARE(have.size(), m_ti->num_pieces());
        QCOMPARE(have.count(), 3);
        QVERIFY(have[lt::piece_index_t(0)] && have[lt::piece_index_t(2)] &&
                !have[lt::piece_index_t(3)]);
        QCOMPARE(record->params.unfinished_pieces.size(), std::size_t(1));
        QCOMPARE(record->files, (std::vector<SFileStamp>{{FileSize(), kFileTime}}));
        QCOMPARE(record->nWrittenMs, kWritten);
        QVERIFY(record->params.trackers.empty());
        QVERIFY(record->params.url_seeds.empty());
        QVERIFY(record->params.peers.empty());
    }

    // Bytes that are not a whole record of this form are no record at all.
    void refusesWhatIsNotAWholeRecord_data() {
        QTest::addColumn<QByteArray>("bytes");
        const std::string good = Record();
        const std::size_t nHead = good.find('\n') + 1 + 32;  // the header line and the digest
        auto changed = [&](std::size_t nAt) {
            std::string s = good;
            // Flipping the lowest bit gives a different byte whatever the value was, so the row
            // can't pass by writing back the same one.
            s[nAt] = char(s[nAt] ^ 1);
            return QByteArray::fromStdString(s);
        };
        // The key "6:pieces" takes 8 bytes, then come the length and a colon. With a length of up
        // to three digits, offset 12 is inside the piece bytes: for "120:" it is the first of
        // them.
        QTest::newRow("a byte changed in the pieces") << changed(good.find("6:pieces") + 12);
        // Offset 20 falls into the digest only while the header line, newline included, is no
        // longer than 20 bytes. A longer header would turn this into a second header row.
        QTest::newRow("a byte changed in the digest") << changed(20);
        QTest::newRow("a byte changed in the header") << changed(2);
        // The header and digest stay whole here, but the digest was made over a body one byte
        // longer.
        QTest::newRow("cut short") << QByteArray::fromStdString(good.substr(0, good.size() - 1));
        QTest::newRow("the header and digest alone")
            << QByteArray::fromStdString(good.substr(0, nHead));
        QTest::newRow("empty") << QByteArray();
        // From here on the bodies are sealed with a correct digest, so each row tests the one rule
        // it names. The padding alone is as long as the limit, and the rest of the body takes it
        // over.
        lt::entry big = Body(*m_ti, FileSize());
        big["padding"] = std::string(kMaxResumeRecordBytes, 'x');
        QTest::newRow("too long") << QByteArray::fromStdString(Seal(Bencode(big)));
        lt::entry withInfo = Body(*m_ti, FileSize());
        withInfo["info"]["name"] = "ZQ3_Full_Setup-1.bin";
        QTest::newRow("metainfo inside") << QByteArray::fromStdString(Seal(Bencode(withInfo)));
        lt::entry deep = Body(*m_ti, FileSize());
        // Each pass wraps the text in one more list: "i1e" becomes "li1ee", then "lli1eee", until
        // the number sits 64 lists deep.
        std::string nested = "i1e";
        for (int i = 0; i < 64; ++i) nested = "l" + nested + "e";
        // Position 1 is right after the "d" that opens the dictionary. "deep" sorts before
        // "file-format", so the keys remain in the order bencoding asks for and only the depth is
        // out of bounds.
        QTest::newRow("nested beyond the bound")
            << QByteArray::fromStdString(Seal(Bencode(deep).insert(1, "4:deep" + nested)));
        lt::entry noStamps = Body(*m_ti, FileSize());
        noStamps.dict().erase("zq3-files");
        QTest::newRow("no file stamps") << QByteArray::fromStdString(Seal(Bencode(noStamps)));
        lt::entry badStamp = Body(*m_ti, FileSize());
        // Entry 1 of the pair is the time. The size before it stays a valid number.
        badStamp["zq3-files"].list()[0].list()[1] = "yesterday";
        QTest::newRow("a stamp that is not a number")
            << QByteArray::fromStdString(Seal(Bencode(badStamp)));
        // The dictionary breaks off after a key, with neither a value nor the closing "e". Its
        // digest is right, so the decoding has to refuse it.
        QTest::newRow("not bencoded") << QByteArray::fromStdString(Seal("d4:info"));
    }
    void refusesWhatIsNotAWholeRecord() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!ReadResumeRecord(bytes.toStdString()));
    }

    // Only the pieces are taken: a record's flags (seed mode, upload mode, share
    // mode, paused), trackers, web seeds, peers and file names never reach the
    // torrent, whoever wrote it.
    void takesOnlyThePieces() {
        lt::entry e = Body(*m_ti, FileSize());
        e["seed_mode"] = 1;
        e["upload_mode"] = 1;
        e["share_mode"] = 1;
        // These two are the opposite of the flags set in params below, so a record that got its
        // way would show in the comparison.
        e["paused"] = 0;
        e["auto_managed"] = 0;
        e["trackers"].list().emplace_back(
            lt::entry::list_type{lt::entry("http://10.0.0.1/announce")});
        e["url-list"].list().emplace_back("http://10.0.0.1/");
        e["peers"] = std::string("\x0a\x00\x00\x01\x1a\xe1", 6);
        e["mapped_files"].list().emplace_back("../../.bashrc");
        e["max_connections"] = 100000;
        const std::optional<SResumeRecord> record = ReadResumeRecord(Seal(Bencode(e)));
        QVERIFY(record);

        lt::add_torrent_params params;
        params.flags |= lt::torrent_flags::paused | lt::torrent_flags::auto_managed;
        params.max_connections = 200;
        // The copy is taken after the caller's own choices are set, so it holds what must remain
        // once the pieces are taken.
        const lt::add_torrent_params before = params;
        TakePiecesFrom(*record, params);
        // Body() marks every piece, so the full count proves that the pieces did arrive and the
        // checks below don't pass just because nothing was taken.
        QCOMPARE(params.have_pieces.count(), m_ti->num_pieces());
        QVERIFY(params.flags == before.flags);
        QVERIFY(params.trackers.empty());
        QVERIFY(params.url_seeds.empty());
        QVERIFY(params.peers.empty());
        QVERIFY(params.renamed_files.empty());
        QVERIFY(params.save_path.empty());
        QCOMPARE(params.max_connections, 200);
    }

    // Whether the record stands for the files as they are now.
    void fitsOnlyFilesAsItLeftThem_data() {
        QTest::addColumn<QString>("record");  // what differs in the record
        QTest::addColumn<qint64>("size");     // the file now (-1: gone)
        QTest::addColumn<qint64>("time");
        QTest::addColumn<qint64>("writing");  // the writing marker's time (0: none)
        QTest::addColumn<bool>("fits");
        const qint64 n = FileSize(), t = kFileTime, w = kFileTime + 3000;
        QTest::newRow("as the record left them") << "" << n << t << 0LL << true;
        QTest::newRow("another folder") << "folder" << n << t << 0LL << false;
        QTest::newRow("another payload") << "payload" << n << t << 0LL << false;
        QTest::newRow("changed after the record") << "" << n << t + 1 << 0LL << false;
        QTest::newRow("an older copy") << "" << n << t - 1 << 0LL << false;
        QTest::newRow("truncated") << "" << n / 2 << t << 0LL << false;
        QTest::newRow("gone") << "" << -1LL << 0LL << 0LL << false;
        QTest::newRow("killed while writing") << "" << n << t + 2000 << w << true;
        QTest::newRow("killed while writing, last write within the slack")
            << "" << n << w + kWritingSlackMs << w << true;
        QTest::newRow("killed while writing, changed after the slack")
            << "" << n << w + kWritingSlackMs + 1 << w << false;
        // A power cut after a record at rest can bring back a marker whose time on
        // the disk is its first.
        QTest::newRow("a marker older than the files, files as the record left them")
            << "" << n << t << t - 60000 << true;
        QTest::newRow("a marker older than the files, changed after the record")
            << "" << n << t + 1 << t - 60000 << false;
        QTest::newRow("killed while writing, an older copy") << "" << n << t - 1 << w << false;
        QTest::newRow("killed while writing, truncated") << "" << n / 2 << t + 2000 << w << false;
        QTest::newRow("no file yet, none now, nothing counted") << "nothing" << -1LL << 0LL << 0LL << true;
        // The library's word after a file went away under it (a move of a file that
        // was not there, a folder removed): the pieces are not on the disk.
        QTest::newRow("no file yet, none now, pieces counted") << "no file" << -1LL << 0LL << 0LL << false;
        QTest::newRow("no file yet, one now") << "no file" << n << t + 2000 << 0LL << false;
        QTest::newRow("no file yet, killed after making it")
            << "no file" << n << t + 2000 << w << true;
        QTest::newRow("no file yet, killed, one of another size")
            << "no file" << n - 1 << t + 2000 << w << false;
        QTest::newRow("no file yet, killed, one older than the record")
            << "no file" << n << kWritten - 1 << w << false;
        QTest::newRow("more pieces than the torrent") << "pieces" << n << t << 0LL << false;
        QTest::newRow("an unfinished piece beyond the torrent")
            << "unfinished" << n << t << 0LL << false;
        QTest::newRow("blocks beyond their piece") << "blocks" << n << t << 0LL << false;
    }
    void fitsOnlyFilesAsItLeftThem() {
        QFETCH(QString, record);
        QFETCH(qint64, size);
        QFETCH(qint64, time);
        QFETCH(qint64, writing);
        QFETCH(bool, fits);
        lt::add_torrent_params resume = Resume();
        SFileStamp then{FileSize(), kFileTime};
        if (record == "folder") resume.save_path = "/data/别处/";
        if (record == "payload") resume.info_hashes = m_other->info_hashes();
        if (record == "no file" || record == "nothing") then = {};
        if (record == "nothing") {
            resume.have_pieces.clear_all();
            resume.unfinished_pieces.clear();
        }
        if (record == "pieces") resume.have_pieces.resize(m_ti->num_pieces() + 1, true);
        if (record == "unfinished") resume.unfinished_pieces[m_ti->end_piece()].resize(1, true);
        if (record == "blocks") resume.unfinished_pieces[lt::piece_index_t(4)].resize(8, true);
        const std::optional<SResumeRecord> r =
            ReadResumeRecord(MakeResumeRecord(resume, {then}, kWritten));
        QVERIFY(r);
        const SFileStamp now = size < 0 ? SFileStamp{} : SFileStamp{size, time};
        QCOMPARE(ResumeRecordFits(*r, *m_ti, kFolder, {now},
                                  writing ? std::optional(writing) : std::nullopt),
                 fits);
    }
};

QTEST_GUILESS_MAIN(ResumeRecordTest)
#include "tst_resume_record.moc"
