// The parts of the publisher's kit that can be wrong without a server: the
// piece length chosen per size, metainfo made from a payload folder (hashed by
// several threads as by one, refused inputs leaving nothing behind), the web
// host setting as the build and the check tool read it, the reading of a
// tracker's answer, and the guard that keeps the demo out of Release packages.
#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/PageNotifications.h"
#include "engine/PayloadTable.h"
#include "tests/TestFiles.h"
#include "tools/deploy/DeploymentCheck.h"
#include "tools/deploy/Deployment.h"
#include "tools/deploy/PublisherMetainfo.h"
#include "tools/deploy/TrackerAnnounce.h"

namespace {

// Taken from the environment at each call; unset, it gives an empty string, and the script paths
// built on it would start at the file system's root, as in /cmake/WebHost.cmake.
QString SourceDir() { return qEnvironmentVariable("ZQ3_SOURCE_DIR"); }

// nExit is the program's own exit code, or -1 when it did not start, crashed or ran past the time
// limit. strOutput holds both output streams with each run of white space made one space.
struct Run {
    int nExit;
    QString strOutput;
};

// Waits up to 60 seconds. simplified() joins the lines that CMake wraps its messages into, so a
// test can look for a whole sentence. Since -1 also counts as "not 0", a test that expects a
// refusal must check the text as well as the code.
Run RunProgram(const QString& program, const QStringList& args) {
    QProcess p;
    // CMake writes its warnings and errors to the error stream and other output to the standard
    // one; merged, a single read gets both.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool bDone = p.waitForFinished(60000);
    return {bDone && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAll()).simplified()};
}

// The definitions go before -P, because cmake defines for the script only what stands ahead of it.
// No shell is involved, so a value with spaces ("the demo deployment") or an empty one arrives as
// a single argument.
Run RunCMakeScript(const QString& script, const QStringList& definitions) {
    QStringList args;
    for (const QString& d : definitions) args << "-D" + d;
    return RunProgram(QStringLiteral(ZQ3_TEST_CMAKE), args << "-P" << script);
}

// The tiny generated payload in `dir`, as a publisher's five files.
void WriteTinyPayload(const QString& dir) {
    std::string strError;
    // A failure is recorded and leaves only this helper; the calling test goes on to its next
    // line.
    QVERIFY2(WritePayloadFiles(dir.toStdString(), DeployScale::Tiny, &strError), strError.c_str());
}

}  // namespace

// QtTest runs each slot as a test, once per row where a slot of the same name with _data supplies
// rows. The tests share no members, and those that write files do so in a temporary folder of
// their own, so any one can be run alone.
class PublisherKitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pieceLength_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("pieceLength");
        // The rows pin down the smallest power of two, from 32 KiB to 16 MiB, that needs at most
        // 4096 pieces. 32768 * 4096 is 134217728 bytes; one byte more would need a 4097th piece,
        // so the length doubles. Demo part 4 would be 6861 pieces of 128 KiB, but is 3431 of 256
        // KiB.
        QTest::newRow("one byte") << qint64(1) << 32768;
        QTest::newRow("4096 pieces of 32 KiB") << qint64(32768) * 4096 << 32768;
        QTest::newRow("one byte more") << qint64(32768) * 4096 + 1 << 65536;
        QTest::newRow("demo part 1") << qint64(2099110144) << 524288;
        QTest::newRow("demo part 2") << qint64(2100000000) << 524288;
        QTest::newRow("demo part 4") << qint64(899160773) << 262144;
        QTest::newRow("demo setup") << qint64(889369) << 32768;
        // The product, 68719476736, does not fit 32 bits, hence the qint64 before the shift. The
        // parentheses keep the shifts from being read as further columns of the row.
        QTest::newRow("64 GiB: 4096 pieces of 16 MiB") << (qint64(16) << 20) * 4096 << (16 << 20);
        // At the upper limit the piece count gives way instead: 100 GiB makes 6400 pieces.
        QTest::newRow("beyond: still 16 MiB") << (qint64(100) << 30) << (16 << 20);
    }
    void pieceLength() {
        QFETCH(qint64, bytes);
        QFETCH(int, pieceLength);
        QCOMPARE(ChoosePieceLength(bytes), pieceLength);
    }

    // Every piece hash of the made files is the generator's, whatever the number
    // of threads; the metainfo files load as the program loads them.
    void metainfoFromPayload_data() {
        QTest::addColumn<int>("threads");
        QTest::newRow("one thread") << 1;
        QTest::newRow("three threads") << 3;
    }
    void metainfoFromPayload() {
        QFETCH(int, threads);
        QTemporaryDir dir;
        WriteTinyPayload(dir.path() + "/payload");
        std::vector<MadeMetainfo> made;
        std::string strError;
        // Unequal at the start, so the comparison below also fails if progress is never reported.
        std::int64_t nLastDone = -1, nTotal = 0;
        QVERIFY2(MakePublisherMetainfo((dir.path() + "/payload").toStdString(), "https://t.example/announce",
                                       "https://cdn.example/zq3/", (dir.path() + "/out").toStdString(), threads,
                                       [&](std::int64_t nDone, std::int64_t nAll) {
                                           nLastDone = nDone;
                                           nTotal = nAll;
                                       },
                                       &made, &strError),
                 strError.c_str());
        QCOMPARE(nLastDone, nTotal);
        // 760196 bytes, the five tiny files together: progress counts bytes over the whole
        // payload, not per file.
        QCOMPARE(nTotal, qint64(209911 + 210000 + 210000 + 89916 + 40369));
        // entryList sorts by name, and the whole list is compared, so a stray or temporary file in
        // the folder fails the test too.
        QCOMPARE(QDir(dir.path() + "/out").entryList(QDir::Files),
                 (QStringList{"1051.torrent", "1052.torrent", "1053.torrent", "1054.torrent", "1055.torrent"}));
        const DeployLayout tiny = LayoutFor(DeployScale::Tiny);
        for (int i = 0; i < 5; ++i) {
            const QByteArray data = ReadFile(dir.path() + "/out/" + QString::fromStdString(MetainfoFileName(i)));
            lt::error_code ec;
            // With an error_code given, libtorrent reports a bad file there instead of throwing.
            const lt::torrent_info ti(data.constData(), int(data.size()), ec);
            QVERIFY2(!ec, ec.message().c_str());
            QCOMPARE(ti.name(), std::string(kPayloadTable[i].pszName));
            QCOMPARE(ti.total_size(), tiny[i].nBytes);
            // Every tiny file is far below 128 MiB, so each gets the shortest length; 209911 bytes
            // make 7 pieces, the last of 13303 bytes.
            QCOMPARE(ti.piece_length(), 32768);
            QVERIFY(!ti.priv());
            QVERIFY(!ti.info_hashes().has_v2());
            // at() throws on an empty list, where an index would read past its end.
            QCOMPARE(ti.trackers().at(0).url, std::string("https://t.example/announce"));
            QCOMPARE(ti.web_seeds().at(0).url, std::string("https://cdn.example/zq3/"));
            // A piece hash depends on where the content is cut, so the generator is given the
            // piece length of the made file.
            const DeployFile asMade{tiny[i].strName, tiny[i].nBytes, 32768};
            for (lt::piece_index_t p : ti.piece_range())
                QVERIFY(ti.hash_for_piece(p) == GeneratedPieceHash(i, asMade, int(p)));
            QCOMPARE(made[std::size_t(i)].nPieces, ti.num_pieces());
        }
    }

    void refusedPayloads_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("tracker");
        QTest::addColumn<QString>("webseed");
        QTest::addColumn<QString>("complaint");
        // Valid values, so that each row has exactly one thing wrong and its complaint can come
        // from nothing else.
        const QString t = "http://t/announce", w = "http://w/";
        QTest::newRow("a file missing") << "remove ZQ3_Full_Setup-3.bin" << t << w << "ZQ3_Full_Setup-3.bin is missing";
        QTest::newRow("an empty file") << "empty ZQ3_Full_Setup.exe" << t << w << "ZQ3_Full_Setup.exe is empty";
        QTest::newRow("a folder for a file") << "folder ZQ3_Full_Setup-4.bin" << t << w << "is not a regular file";
        QTest::newRow("a UDP tracker") << "" << "udp://t:6969/announce" << w << "is not an http:// or https:// URL";
        QTest::newRow("a web seed naming a file") << "" << t << "http://w/ZQ3_Full_Setup-1.bin"
                                                  << "of a folder (ending in /)";
        QTest::newRow("a web seed over FTP") << "" << t << "ftp://w/" << "of a folder (ending in /)";
    }
    void refusedPayloads() {
        QFETCH(QString, change);
        QFETCH(QString, tracker);
        QFETCH(QString, webseed);
        QFETCH(QString, complaint);
        QTemporaryDir dir;
        const QString payload = dir.path() + "/payload";
        WriteTinyPayload(payload);
        // "remove ZQ3_Full_Setup-3.bin" splits at the space into the action and the file's name.
        // The rows about URLs have an empty change: no action matches and the payload stays whole.
        const QString what = change.section(' ', 0, 0), file = payload + "/" + change.section(' ', 1);
        if (what == "remove") QVERIFY(QFile::remove(file));
        if (what == "empty") QVERIFY(QFile::resize(file, 0));
        // The name still exists afterwards, so a mere check for existence would not catch this
        // case.
        if (what == "folder") QVERIFY(QFile::remove(file) && QDir().mkdir(file));
        std::vector<MadeMetainfo> made;
        std::string strError;
        QVERIFY(!MakePublisherMetainfo(payload.toStdString(), tracker.toStdString(), webseed.toStdString(),
                                       (dir.path() + "/out").toStdString(), 2, {}, &made, &strError));
        QVERIFY2(QString::fromStdString(strError).contains(complaint), strError.c_str());
        QVERIFY(!QFileInfo::exists(dir.path() + "/out"));  // nothing half made
    }

    // The build (cmake/WebHost.cmake) and the check tool read the host alike.
    void webHost_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("baseUrl");  // empty: refused
        // The accepted form has a scheme, http when none is given, lower-case scheme and host, the
        // port if one was named, and no slash at the end, since the page paths begin with one.
        QTest::newRow("host and port: plain HTTP") << "127.0.0.1:8080" << "http://127.0.0.1:8080";
        QTest::newRow("a name alone") << "dl.example.com" << "http://dl.example.com";
        QTest::newRow("https, upper case, slash") << "HTTPS://DL.Example.com/" << "https://dl.example.com";
        QTest::newRow("http with a port") << "http://dl.example.com:8000" << "http://dl.example.com:8000";
        QTest::newRow("IPv6 literal") << "https://[::1]:8443" << "https://[::1]:8443";
        QTest::newRow("another scheme") << "ftp://dl.example.com" << "";
        QTest::newRow("a path") << "https://dl.example.com/zq3" << "";
        QTest::newRow("a path without scheme") << "dl.example.com/zq3" << "";
        QTest::newRow("user info") << "https://me@dl.example.com" << "";
        QTest::newRow("a query") << "https://dl.example.com?x=1" << "";
        QTest::newRow("port 0") << "dl.example.com:0" << "";
        QTest::newRow("port too large") << "dl.example.com:70000" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("a space") << "dl example.com" << "";
    }
    void webHost() {
        QFETCH(QString, host);
        QFETCH(QString, baseUrl);
        // Each row runs the real build script, then the tool's parser on the same text; a rule
        // changed in only one of them fails here.
        const Run build = RunCMakeScript(SourceDir() + "/cmake/WebHost.cmake", {"ZQ3_WEB_HOST=" + host});
        QString strBase, strError;
        const bool bTool = ParseHostUrl(host, &strBase, &strError);
        if (baseUrl.isEmpty()) {
            QVERIFY2(build.nExit != 0, qPrintable(build.strOutput));
            // Shows that the script itself refused the host; a cmake that failed to start would
            // also have a code other than 0.
            QVERIFY(build.strOutput.contains("ZQ3_WEB_HOST:"));
            QVERIFY2(!bTool, qPrintable(strBase));
        } else {
            QVERIFY2(build.nExit == 0, qPrintable(build.strOutput));
            // The whole output is compared, so the script may print the base URL and nothing else.
            QCOMPARE(build.strOutput, baseUrl);
            QVERIFY2(bTool, qPrintable(strError));
            QCOMPARE(strBase, baseUrl);
        }
    }

    // The program puts the page paths after the base URL the build gave it.
    void pagesFollowTheBaseUrl() {
        // Must come before the first SetPublisherBaseUrl, while the compiled-in value is still in
        // force.
        QCOMPARE(PublisherBaseUrl(), QStringLiteral(ZQ3_TEST_WEB_BASE_URL));
        SetPublisherBaseUrl("https://dl.example.com:8443");
        QCOMPARE(PublisherUrl(kStartPagePath), "https://dl.example.com:8443/download/downloader_start.html");
        QCOMPARE(PublisherUrl(kLinksPagePath), "https://dl.example.com:8443/download_links/");
        // The base URL is held outside the test object, so it is put back for whatever runs next.
        SetPublisherBaseUrl(QStringLiteral(ZQ3_TEST_WEB_BASE_URL));
    }

    void announceReply_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("detail");
        // Bencode: 8:complete is a key of 8 bytes and i2e the number 2. The length before each
        // string must match its text, so an edited message needs a new count.
        QTest::newRow("peers counted") << QByteArray("d8:completei2e10:incompletei1e8:intervali1800e5:peers0:e")
                                       << true << "interval 1800 s, 2 seeders, 1 leecher";
        QTest::newRow("a warning") << QByteArray("d8:intervali60e15:warning message4:slowe") << true
                                   << "interval 60 s, warning: slow";
        QTest::newRow("refused") << QByteArray("d14:failure reason29:Requested download is unknowne") << false
                                 << "refused: Requested download is unknown";
        QTest::newRow("no interval") << QByteArray("d5:peers0:e") << false << "names no announce interval";
        QTest::newRow("an HTML page") << QByteArray("<html>502 Bad Gateway</html>") << false
                                      << "not a bencoded dictionary";
        // Balanced brackets, 100 lists deep; the reader has to end in an ordinary refusal.
        QTest::newRow("nested too deep") << QByteArray(100, 'l') + QByteArray(100, 'e') << false
                                         << "not a bencoded dictionary";
    }
    void announceReply() {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, detail);
        const AnnounceReply reply = ReadAnnounceReply(body);
        QCOMPARE(reply.bOk, ok);
        // Only a part of the detail is compared; the reader may put more around it.
        QVERIFY2(reply.strDetail.contains(detail), qPrintable(reply.strDetail));
    }

    void announceUrl() {
        // The length 6 is given because the text starts with a zero byte, at which a plain C
        // string would end. With 14 letters it makes the 20 bytes of an info hash. The address
        // already has a query, so the parameters must follow with & and the passkey must stay.
        AnnounceAsk ask{"http://t.example/announce.php?passkey=abc", QByteArray("\x00\x01 ~/\xff", 6) + QByteArray(14, 'a'),
                        RandomPeerId(), "k1", 12345, "stopped"};
        QCOMPARE(ask.peerId.size(), 20);
        // The prefix takes 8 of the 20 bytes, which leaves 12 to tell one client from another.
        QVERIFY(ask.peerId.startsWith("-ZC1002-"));
        QVERIFY(RandomPeerId() != ask.peerId);
        const QByteArray url = AnnounceUrl(ask).toEncoded();
        // Raw bytes must reach the tracker unchanged: the space becomes %20, the slash %2F and 255
        // %FF, while ~ and letters may stand as they are.
        QVERIFY2(url.startsWith("http://t.example/announce.php?passkey=abc&info_hash=%00%01%20~%2F%FFaaaa"), url);
        for (const char* part : {"&left=12345", "&event=stopped", "&numwant=0", "&compact=1", "&port=6881"})
            QVERIFY2(url.contains(part), part);
    }

    void packageGuard_data() {
        QTest::addColumn<QString>("buildType");
        QTest::addColumn<QString>("allow");
        QTest::addColumn<QString>("parts");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("says");  // empty: nothing at all
        // Only a Release build with demo parts and no permission fails. Permission or another
        // build type turns the refusal into a warning with exit code 0, and an empty list of parts
        // means there is nothing to say.
        QTest::newRow("Release from the demo: refused")
            << "Release" << "OFF" << "the demo deployment" << 1 << "A Release package is not built from them";
        QTest::newRow("Release from the demo, allowed: warned")
            << "Release" << "ON" << "the demo deployment" << 0 << "CMake Warning";
        QTest::newRow("a development package from the demo: warned")
            << "RelWithDebInfo" << "OFF" << "the demo web server" << 0 << "CMake Warning";
        QTest::newRow("the publisher's own: silent") << "Release" << "OFF" << "" << 0 << "";
    }
    void packageGuard() {
        QFETCH(QString, buildType);
        QFETCH(QString, allow);
        QFETCH(QString, parts);
        QFETCH(int, exit);
        QFETCH(QString, says);
        // The script gets as plain definitions the CPACK_ variables it reads, so the guard is
        // tried without building a package.
        const Run run = RunCMakeScript(SourceDir() + "/cmake/PackageGuard.cmake",
                                       {"CPACK_ZQ3_BUILD_TYPE=" + buildType, "CPACK_ZQ3_ALLOW_DEMO_RELEASE=" + allow,
                                        "CPACK_ZQ3_DEMO_PARTS=" + parts});
        QCOMPARE(run.nExit, exit);
        if (says.isEmpty()) QCOMPARE(run.strOutput, QString());
        else QVERIFY2(run.strOutput.contains(says) && run.strOutput.contains(parts), qPrintable(run.strOutput));
    }

    // The package target of this build, had it been configured for Release with
    // its demo deployment and host, makes no package.
    void releasePackageOfTheDemoIsRefused() {
        const QString built = qEnvironmentVariable("ZQ3_BINARY_DIR") + "/CPackConfig.cmake";
        // Looks in the configuration's text for a list of parts that begins with "the demo".
        if (!ReadFile(built).contains("set(CPACK_ZQ3_DEMO_PARTS \"the demo"))
            QSKIP("this build is configured with a publisher's deployment and host");
        QTemporaryDir dir;
        const QString config = dir.path() + "/CPackConfig.cmake";
        // The set comes after the include, so it overrides the build type the build was configured
        // with; the build's own file is not touched.
        QVERIFY(WriteFile(config, "include(\"" + built.toUtf8() + "\")\nset(CPACK_ZQ3_BUILD_TYPE Release)\n"));
        // -B sends all that cpack makes into the temporary folder, away from the build's packages.
        const Run run = RunProgram(QStringLiteral(ZQ3_TEST_CPACK), {"--config", config, "-B", dir.path() + "/out"});
        QVERIFY2(run.nExit != 0, qPrintable(run.strOutput));
        // Together with the code this shows that the guard stopped cpack, not some other failure,
        // and that the message names the option that allows it.
        QVERIFY2(run.strOutput.contains("A Release package is not built from them unless -DZQ3_ALLOW_DEMO_RELEASE=ON"),
                 qPrintable(run.strOutput));
        QVERIFY(QDir(dir.path() + "/out").entryList({"*.deb"}).isEmpty());
    }
};

// The guiless main makes a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(PublisherKitTest)
#include "tst_publisher_kit.moc"
