// The demo deployment: generated content, its committed metainfo files, the
// embedded copies, and the build's check of a deployment folder.
#include <libtorrent/announce_entry.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#include "engine/PayloadTable.h"
#include "tests/TestFiles.h"
#include "tools/deploy/DemoSetupProgram.h"
#include "tools/deploy/Deployment.h"

namespace {

// Read from the environment at run time, not fixed at build. If the variable is unset this is an
// empty string, and DemoDir() then points at /res/deployment from the root of the file system.
QString SourceDir() { return qEnvironmentVariable("ZQ3_SOURCE_DIR"); }
QString DemoDir() { return SourceDir() + QStringLiteral("/res/deployment"); }

// A file that cannot be opened gives the same empty array as an empty file, so a comparison of two
// results passes when both files are missing. Callers that compare two reads must rule that out
// themselves.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Metainfo and payload of one folder at the same scale. The payload is not attempted when the
// metainfo fails, so pError keeps the first failure.
bool MakeTiny(const QString& dir, std::string* pError) {
    return WriteMetainfoFiles(dir.toStdString(), DeployScale::Tiny,
                              "http://127.0.0.1:6969/announce", "http://127.0.0.1:8080/", pError) &&
           WritePayloadFiles(dir.toStdString(), DeployScale::Tiny, pError);
}

}  // namespace

// Two kinds of test share this class: some read the committed files in DemoDir() and must leave
// them unchanged, the others build what they need in a temporary folder of their own. No member
// state passes between them, so each can be run alone.
class DemoDeploymentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void committedFilesFitTheTable();
    void committedFilesMatchTheGenerator();
    void embeddedFilesAreTheConfiguredDeployment();
    void unalignedSlicesMatchTheStream_data();
    void unalignedSlicesMatchTheStream();
    void tinyPayloadHashesToItsMetainfo();
    void setupProgramIsAWindowsProgram();
    void payloadWriterRepairsWrongFiles();
    void buildCheck_data();
    void buildCheck();
    void toolMakesDeploymentForAnyHost();
};

void DemoDeploymentTest::committedFilesFitTheTable() {
    // The loop index is the row of the payload table; the resource number in that row gives the
    // name of the metainfo file.
    for (int i = 0; i < 5; ++i) {
        const PayloadFile& want = kPayloadTable[i];
        const std::string path =
            (DemoDir() + QStringLiteral("/%1.torrent").arg(want.nResourceId)).toStdString();
        // With an error code the constructor does not throw, so a missing or malformed file is
        // reported with its path.
        lt::error_code ec;
        const lt::torrent_info ti(path, ec);
        QVERIFY2(!ec, (path + ": " + ec.message()).c_str());
        QCOMPARE(ti.name(), std::string(want.pszName));
        QCOMPARE(ti.num_files(), 1);
        QCOMPARE(ti.total_size(), want.nBytes);
        QCOMPARE(ti.piece_length(), want.nPieceLength);
        // Division rounded up, because a shorter last piece still counts: 10 bytes in pieces of 4
        // give (10 + 3) / 4 = 3 pieces.
        QCOMPARE(std::int64_t(ti.num_pieces()),
                 (want.nBytes + want.nPieceLength - 1) / want.nPieceLength);
        QVERIFY(ti.info_hashes().has_v1());
        QVERIFY(!ti.info_hashes().has_v2());
        QVERIFY(!ti.priv());
        QCOMPARE(ti.trackers().size(), std::size_t(1));
        QCOMPARE(ti.trackers()[0].url, std::string("http://127.0.0.1:6969/announce"));
        QCOMPARE(ti.web_seeds().size(), std::size_t(1));
        QCOMPARE(ti.web_seeds()[0].url, std::string("http://127.0.0.1:8080/"));
    }
    QCOMPARE(kPayloadTable[0].nBytes + kPayloadTable[1].nBytes + kPayloadTable[2].nBytes +
                 kPayloadTable[3].nBytes + kPayloadTable[4].nBytes,
             kPayloadTotalBytes);
    // The literal pins the total: an edit that changes the table and its constant together still
    // fails here.
    QCOMPARE(kPayloadTotalBytes, 7199160286LL);
}

void DemoDeploymentTest::committedFilesMatchTheGenerator() {
    // First, last and 30 spread pieces of each file hash as the generator's bytes do.
    std::string strError;
    QVERIFY2(VerifyMetainfoFiles(DemoDir().toStdString(), DeployScale::Demo, 32, &strError),
             strError.c_str());
    // Regenerating the small last file gives the committed bytes exactly.
    const DeployLayout demo = LayoutFor(DeployScale::Demo);
    // The comparison is byte for byte, so the two URLs must be those of the committed file, and
    // anything that varies from run to run, such as a creation time, would break it.
    const std::vector<char> made = MakeMetainfo(4, demo[4], "http://127.0.0.1:6969/announce",
                                                "http://127.0.0.1:8080/");
    QCOMPARE(QByteArray(made.data(), qsizetype(made.size())),
             ReadAll(DemoDir() + QStringLiteral("/1055.torrent")));
}

void DemoDeploymentTest::embeddedFilesAreTheConfiguredDeployment() {
    for (const PayloadFile& f : kPayloadTable) {
        const QByteArray embedded = ReadAll(QStringLiteral(":/torrent/%1").arg(f.nResourceId));
        // Without this, a resource and a file that are both missing would compare as equal, since
        // ReadAll gives an empty array for each.
        QVERIFY(!embedded.isEmpty());
        // The folder is a string fixed at build time and need not be DemoDir(): a build configured
        // with another deployment must embed that one.
        QCOMPARE(embedded, ReadAll(QStringLiteral(ZQ3_TEST_DEPLOYMENT_DIR "/%1.torrent")
                                       .arg(f.nResourceId)));
    }
}

void DemoDeploymentTest::unalignedSlicesMatchTheStream_data() {
    QTest::addColumn<int>("file");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("length");
    // Bytes 3 and 4 of the first 8-byte word: the slice touches neither end of the word.
    QTest::newRow("inside one word") << 0 << qint64(3) << 2;
    // Bytes 5 to 7: the slice starts inside a word and ends exactly on its boundary.
    QTest::newRow("word tail only") << 1 << qint64(5) << 3;
    // Bytes 13 to 73: 3 bytes up to the boundary at 16, seven whole words up to 72, then 2 bytes
    // of the next word.
    QTest::newRow("head, words, tail") << 2 << qint64(13) << 61;
    QTest::newRow("aligned start, short") << 3 << qint64(64) << 5;
    // Ends at byte 2100000000, a multiple of 8: 2 bytes of one word and then a whole word, at an
    // offset just below the limit of a signed 32-bit integer.
    QTest::newRow("near the end of the largest file") << 1 << qint64(2099999990) << 10;
    const auto nImage = qint64(DemoSetupProgram().size());
    QTest::newRow("inside the setup program's image") << 4 << qint64(1) << 100;
    // The last 5 bytes of the image and the 15 generated bytes behind it, so one call has to join
    // the two sources.
    QTest::newRow("across the end of the setup program's image") << 4 << nImage - 5 << 20;
}

void DemoDeploymentTest::unalignedSlicesMatchTheStream() {
    QFETCH(int, file);
    QFETCH(qint64, offset);
    QFETCH(int, length);
    // The same bytes, produced from an aligned start, must contain the slice.
    const std::uint64_t aligned = std::uint64_t(offset) & ~std::uint64_t(7);
    // How far the slice lies inside the aligned run. For offset 13 the run starts at 8 and lead is
    // 5.
    const std::size_t lead = std::size_t(offset - qint64(aligned));
    // The 8 extra bytes make the aligned run end later than the slice, so the two calls differ in
    // their end as well as their start. For offset 13 and length 61 the run covers bytes 8 to 81,
    // the slice 13 to 73.
    std::vector<unsigned char> whole(lead + std::size_t(length) + 8);
    FillPayload(file, aligned, whole.data(), whole.size());
    std::vector<unsigned char> slice(static_cast<std::size_t>(length));
    FillPayload(file, std::uint64_t(offset), slice.data(), slice.size());
    QVERIFY(std::equal(slice.begin(), slice.end(), whole.begin() + std::ptrdiff_t(lead)));
    // Different files differ.
    std::vector<unsigned char> other(slice.size());
    // The same offset in the next file, with the last file wrapping to the first. It catches a
    // generator that ignores the file number, which the comparison above would let pass.
    FillPayload((file + 1) % 5, std::uint64_t(offset), other.data(), other.size());
    QVERIFY(other != slice);
}

void DemoDeploymentTest::tinyPayloadHashesToItsMetainfo() {
    QTemporaryDir dir;
    std::string strError;
    QVERIFY2(MakeTiny(dir.path(), &strError), strError.c_str());
    QVERIFY2(VerifyMetainfoFiles(dir.path().toStdString(), DeployScale::Tiny, 1000, &strError),
             strError.c_str());
    // Every piece of every written file against the metainfo file's hashes.
    for (int i = 0; i < 5; ++i) {
        const lt::torrent_info ti((dir.path() + "/" + QString::fromStdString(MetainfoFileName(i)))
                                      .toStdString());
        // At least three pieces give a first, a middle and a last one, so a mistake in the piece
        // offsets shows.
        QVERIFY(ti.num_pieces() >= 3);
        const QByteArray data = ReadAll(dir.path() + "/" + QString::fromStdString(ti.name()));
        QCOMPARE(qint64(data.size()), ti.total_size());
        for (lt::piece_index_t p : ti.piece_range()) {
            // An int holds this product only because the files are tiny; files beyond 2 GiB would
            // need a 64-bit offset.
            const int at = static_cast<int>(p) * ti.piece_length();
            // piece_size(p), not piece_length(): the last piece may be shorter, and hashing a full
            // length would read past the end of the data.
            const lt::sha1_hash h =
                lt::hasher(data.constData() + at, ti.piece_size(p)).final();
            QVERIFY(h == ti.hash_for_piece(p));
        }
    }
}

// The demo's setup program starts with a Windows program (its run under Wine is
// a test of the Windows build): a PE32+ GUI image for x86-64 whose entry point
// lies in its code, importing the message box and the process's end, asking for
// no elevation; it fits the smallest setup file, and both scales carry it.
void DemoDeploymentTest::setupProgramIsAWindowsProgram() {
    const std::vector<unsigned char>& image = DemoSetupProgram();
    // Little-endian reads: the bytes 4D 5A give 0x5A4D. at() throws when an offset taken from the
    // header points outside the image, so a bad header fails the test instead of reading foreign
    // memory.
    const auto u16 = [&](std::size_t n) { return std::uint32_t(image.at(n) | image.at(n + 1) << 8); };
    const auto u32 = [&](std::size_t n) { return u16(n) | u16(n + 2) << 16; };
    QVERIFY(image.size() > 0x200 && image.size() % 0x200 == 0);
    QCOMPARE(u16(0), std::uint32_t('M' | 'Z' << 8));
    // The DOS header holds the offset of the PE header at 0x3C; every position below is counted
    // from it.
    const std::size_t nPe = u32(0x3C);
    // Read as 32 bits, so the two zero bytes that follow "PE" in the signature are checked too.
    QCOMPARE(u32(nPe), std::uint32_t('P' | 'E' << 8));
    QCOMPARE(u16(nPe + 4), 0x8664u);           // x86-64
    // The optional header follows the 4-byte signature and the 20-byte COFF header.
    const std::size_t nOptional = nPe + 24;
    QCOMPARE(u16(nOptional), 0x20Bu);          // PE32+
    QCOMPARE(u16(nOptional + 68), 2u);         // the GUI subsystem
    const std::uint32_t nEntry = u32(nOptional + 16);
    // The section table starts right behind the optional header, whose size is a field of the COFF
    // header, at nPe + 20.
    const std::size_t nFirstSection = nOptional + u16(nPe + 20);
    // Virtual address and virtual size of the first section. The entry point is a virtual address
    // as well, so the two can be compared without converting to file offsets.
    const std::uint32_t nCodeRva = u32(nFirstSection + 12), nCodeSize = u32(nFirstSection + 8);
    QVERIFY(nEntry >= nCodeRva && nEntry < nCodeRva + nCodeSize);
    QVERIFY(u32(nFirstSection + 36) & 0x20000000u);  // executable
    // A std::string keeps its length, so the search runs on past the zero bytes in the image.
    const std::string text(image.begin(), image.end());
    for (const char* name : {"USER32.dll", "MessageBoxW", "KERNEL32.dll", "ExitProcess",
                             "level=\"asInvoker\""})
        QVERIFY2(text.find(name) != std::string::npos, name);

    for (const DeployScale scale : {DeployScale::Demo, DeployScale::Tiny}) {
        const DeployFile setup = LayoutFor(scale)[kSetupProgramFile];
        QCOMPARE(QString::fromStdString(setup.strName), QStringLiteral("ZQ3_Full_Setup.exe"));
        // Strictly smaller: generated bytes must follow the image, which the slice test across the
        // image's end relies on.
        QVERIFY(std::int64_t(image.size()) < setup.nBytes);
    }
    std::vector<unsigned char> start(image.size());
    FillPayload(kSetupProgramFile, 0, start.data(), start.size());
    QVERIFY(start == image);
}

void DemoDeploymentTest::payloadWriterRepairsWrongFiles() {
    QTemporaryDir dir;
    std::string strError;
    QVERIFY(MakeTiny(dir.path(), &strError));
    const QString first = dir.path() + "/ZQ3_Full_Setup-1.bin";
    const QString last = dir.path() + "/ZQ3_Full_Setup.exe";
    const QByteArray good = ReadAll(first);
    {
        // The inner scope closes the file, so the wrong byte is written out before the writer
        // looks at it. ReadWrite does not truncate, which keeps the size right.
        QFile f(first);  // right size, wrong first byte
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Flipping one bit gives a value that surely differs from the good one, whatever that is.
        f.write(QByteArray(1, char(good[0] ^ 1)));
    }
    QFile::resize(last, 1000);  // cut short
    const QDateTime before = QFileInfo(dir.path() + "/ZQ3_Full_Setup-2.bin").lastModified();
    // Lets the clock move on, so that a rewrite of the untouched file would show as a later
    // modification time.
    QTest::qWait(20);
    QVERIFY2(WritePayloadFiles(dir.path().toStdString(), DeployScale::Tiny, &strError),
             strError.c_str());
    QCOMPARE(ReadAll(first), good);
    QCOMPARE(QFileInfo(last).size(), qint64(40369));
    // A complete file is kept as it is.
    QCOMPARE(QFileInfo(dir.path() + "/ZQ3_Full_Setup-2.bin").lastModified(), before);
    QVERIFY(!QFileInfo::exists(first + ".part"));
}

// Each complaint is looked for as a substring of the script's output after runs of white space are
// reduced to single spaces, so it must be written here with single spaces.
void DemoDeploymentTest::buildCheck_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("complaint");  // empty: the folder is accepted
    QTest::newRow("the demo deployment") << "demo" << "";
    QTest::newRow("another tracker and web seed") << "rehosted" << "";
    QTest::newRow("the publisher's sizes and piece lengths") << "tiny" << "";
    QTest::newRow("two files swapped")
        << "swapped" << "names the file \"ZQ3_Full_Setup-2.bin\" instead of ZQ3_Full_Setup-1.bin";
    QTest::newRow("a file missing") << "missing" << "1055.torrent (resource 1055, for "
                                                    "ZQ3_Full_Setup.exe) is missing";
    QTest::newRow("not a metainfo file") << "garbage" << "is not a bencoded metainfo file";
    QTest::newRow("a multi-file torrent")
        << "multifile" << "describes several files";
    QTest::newRow("a hybrid v1 and v2 torrent") << "hybrid" << "it must be v1 only";
    QTest::newRow("private") << "private" << "1055.torrent (resource 1055, for ZQ3_Full_Setup.exe) is private";
    QTest::newRow("two trackers") << "two trackers" << "names more trackers than http://t/announce";
    QTest::newRow("a UDP tracker") << "udp tracker" << "names no HTTP or HTTPS tracker";
    QTest::newRow("two web seeds") << "two web seeds" << "must name exactly one HTTP or HTTPS web seed";
    QTest::newRow("no web seed") << "no web seed" << "must name exactly one HTTP or HTTPS web seed";
    QTest::newRow("piece hashes cut short") << "short hashes" << "bytes of piece hashes where 40369 bytes";
}

// Builds a folder with one thing changed, runs the build's CMake script on it, and compares exit
// code and message with the row. Only metainfo files are put in the folder, no payload.
void DemoDeploymentTest::buildCheck() {
    QFETCH(QString, change);
    QFETCH(QString, complaint);
    QTemporaryDir dir;
    namespace fs = std::filesystem;
    const fs::path out = dir.path().toStdString();
    std::string strError;
    if (change == "tiny") {
        QVERIFY(WriteMetainfoFiles(out, DeployScale::Tiny, "http://t/announce", "http://w/",
                                   &strError));
    } else if (QStringList{"hybrid", "private", "two trackers", "udp tracker", "two web seeds",
                           "no web seed", "short hashes"}
                   .contains(change)) {
        // The tiny deployment with its last file made another way.
        QVERIFY(WriteMetainfoFiles(out, DeployScale::Tiny, "http://t/announce", "http://w/",
                                   &strError));
        // Only the last file is replaced. The other four stay as generated, so a complaint has to
        // come from this one.
        const DeployFile last = LayoutFor(DeployScale::Tiny)[4];
        lt::file_storage storage;
        storage.add_file(last.strName, last.nBytes);
        // Without flags libtorrent makes a hybrid torrent, so v1 only has to be asked for.
        lt::create_torrent ct(storage, last.nPieceLength,
                              change == "hybrid" ? lt::create_flags_t{}
                                                 : lt::create_torrent::v1_only);
        for (lt::piece_index_t p : storage.piece_range()) ct.set_hash(p, GeneratedPieceHash(4, last, int(p)));
        // A hybrid needs v2 piece hashes as well. One made-up hash serves for all pieces, as there
        // is no payload to compare with. The piece index counts from the start of the file, which
        // for a single file equals p.
        if (change == "hybrid")
            for (lt::piece_index_t p : storage.piece_range())
                ct.set_hash2(lt::file_index_t(0), lt::piece_index_t::diff_type(int(p)),
                            lt::hasher256("piece", 5).final());
        ct.add_tracker(change == "udp tracker" ? "udp://t:6969/announce" : "http://t/announce");
        if (change == "two trackers") ct.add_tracker("http://t2/announce", 1);
        if (change != "no web seed") ct.add_url_seed("http://w/");
        if (change == "two web seeds") ct.add_url_seed("http://w2/");
        ct.set_priv(change == "private");
        lt::entry e = ct.generate();
        // Done on the generated entry, since the hash list is complete there. 20 bytes are one
        // SHA-1 hash, while this file has at least three pieces.
        if (change == "short hashes") e["info"]["pieces"].string().resize(20);
        std::vector<char> made;
        lt::bencode(std::back_inserter(made), e);
        QVERIFY(WriteFile(QString::fromStdString((out / "1055.torrent").string()),
                          QByteArray(made.data(), qsizetype(made.size()))));
    } else if (change == "rehosted") {
        // The demo's hashes are not needed for this check; another host is.
        const DeployLayout demo = LayoutFor(DeployScale::Demo);
        // These four keep the committed hosts and only the last names another, so the folder must
        // be accepted although its files name different hosts.
        for (const fs::path& p : {fs::path("1051.torrent"), fs::path("1052.torrent"),
                                  fs::path("1053.torrent"), fs::path("1054.torrent")})
            fs::copy_file(DemoDir().toStdString() / p, out / p);
        const std::vector<char> made =
            MakeMetainfo(4, demo[4], "http://tracker.example/announce", "http://cdn.example/zq3/");
        QFile f(QString::fromStdString((out / "1055.torrent").string()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(made.data(), qsizetype(made.size()));
    } else if (change != "demo") {
        for (int i = 0; i < 5; ++i)
            fs::copy_file(DemoDir().toStdString() / fs::path(MetainfoFileName(i)),
                          out / MetainfoFileName(i));
        if (change == "swapped") {
            // Through a third name, because renaming onto an existing file would replace it and
            // lose one of the two.
            fs::rename(out / "1051.torrent", out / "tmp");
            fs::rename(out / "1052.torrent", out / "1051.torrent");
            fs::rename(out / "tmp", out / "1052.torrent");
        } else if (change == "missing") {
            fs::remove(out / "1055.torrent");
        } else {
            QFile f(QString::fromStdString((out / "1053.torrent").string()));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The bencoded text is well formed and keeps the expected name, so the check gets past
            // parsing to the list of files. It has no tracker or web seed either, yet the
            // complaint about several files must appear.
            f.write(change == "garbage"
                        ? QByteArray("<html>not found</html>")
                        : QByteArray("d4:infod5:filesld6:lengthi1e4:pathl1:aeee"
                                     "4:name20:ZQ3_Full_Setup-3.bin12:piece lengthi16384e"
                                     "6:pieces20:aaaaaaaaaaaaaaaaaaaaee"));
        }
    }
    const QString folder = change == "demo" ? DemoDir() : dir.path();
    QProcess cmake;
    // CMake takes -D settings for a script only when they stand before -P.
    cmake.start(QStringLiteral(ZQ3_TEST_CMAKE),
                {"-DZQ3_DEPLOYMENT_DIR=" + folder, "-P", SourceDir() + "/res/deployment.cmake"});
    QVERIFY(cmake.waitForFinished(60000));
    // CMake wraps long messages over several lines; simplified() joins them again, so that the
    // complaint can be found as one string.
    const QString output = QString::fromUtf8(cmake.readAllStandardOutput() +
                                             cmake.readAllStandardError())
                               .simplified();
    if (complaint.isEmpty()) {
        QVERIFY2(cmake.exitCode() == 0, qPrintable(output));
    } else {
        // The message alone is not enough: a script that only warned would let the build go on.
        QVERIFY2(cmake.exitCode() != 0, qPrintable(output));
        QVERIFY2(output.contains(complaint), qPrintable(output));
    }
}

void DemoDeploymentTest::toolMakesDeploymentForAnyHost() {
    QTemporaryDir dir;
    // Gives the tool's exit code, or -1 when it did not start, crashed or ran over a minute, which
    // matches none of the codes expected below.
    auto run = [](const QStringList& args) {
        QProcess tool;
        tool.start(QStringLiteral(ZQ3_TEST_DEPLOY_TOOL), args);
        const bool bDone = tool.waitForFinished(60000);
        return bDone && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    };
    QCOMPARE(run({"--help"}), 0);
    // An unknown scale ends with 2, apart from the 1 of a failed verification further down.
    QCOMPARE(run({"metainfo", "--out", dir.path(), "--scale", "huge"}), 2);
    QCOMPARE(run({"metainfo", "--out", dir.path(), "--scale", "tiny", "--tracker",
                  "http://10.0.0.1:6969/announce", "--webseed", "http://10.0.0.1/files/"}),
             0);
    // The order matters: verify reads the metainfo files that the first successful run put into
    // the same folder.
    QCOMPARE(run({"payload", "--out", dir.path(), "--scale", "tiny"}), 0);
    QCOMPARE(run({"verify", "--deployment", dir.path(), "--scale", "tiny", "--samples", "4"}), 0);
    QCOMPARE(run({"verify", "--deployment", dir.path()}), 1);  // not the demo's sizes
    const lt::torrent_info ti((dir.path() + "/1054.torrent").toStdString());
    QCOMPARE(ti.name(), std::string("ZQ3_Full_Setup-4.bin"));
    QCOMPARE(ti.trackers().at(0).url, std::string("http://10.0.0.1:6969/announce"));
    QCOMPARE(ti.web_seeds().at(0).url, std::string("http://10.0.0.1/files/"));
    QCOMPARE(QFileInfo(dir.path() + "/ZQ3_Full_Setup-4.bin").size(), qint64(89916));
}

QTEST_MAIN(DemoDeploymentTest)
#include "DemoDeploymentTest.moc"
