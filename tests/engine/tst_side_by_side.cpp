// The five torrents are in the session at once. The window speaks of the first
// that is not done (its name while it checks, its peers in the connection
// list); the completion waits until every one of them is done, and an error of
// a torrent other than that one stops the download with its message all the
// same. The payload is the tiny deployment, in part in the folder; nothing
// serves the rest.
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>

#include "engine/DownloadEngine.h"
#include "engine/PayloadTable.h"
#include "tests/TestLocale.h"
#include "tests/engine/EngineTestAccess.h"
#include "tests/engine/TinyDeployment.h"

using A = CEngineTestAccess;

namespace {

constexpr int kCount = int(kPayloadTable.size());

// The user's data folder (the resume records) inside the test's folder while it exists.
struct CDataHome {
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    explicit CDataHome(const QString& strFolder) { qputenv("XDG_DATA_HOME", strFolder.toUtf8()); }
    ~CDataHome() { qputenv("XDG_DATA_HOME", before); }
};

// The tiny payload in a folder but for the files named, and an engine started
// in it: its questions recorded (the browser answered with the folder), the
// texts it shows kept.
struct CPartDownload {
    QTemporaryDir dir;
    const QString folder = QDir::toNativeSeparators(dir.path() + "/下载/");
    const QString source = dir.path() + "/source/";
    const CDataHome dataHome{dir.path() + "/data"};
    CDownloadEngine engine;
    QStringList asked;
    QString tip;

    QString Start(const QList<int>& missing) {
        if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !QDir().mkpath(folder)) return "no folder";
        if (const QString e = WriteTinyPayload(source); !e.isEmpty()) return e;
        if (const QString e = WriteTinyMetainfo(dir.path()); !e.isEmpty()) return e;
        for (int i = 0; i < kCount; ++i)
            if (!missing.contains(i) && !QFile::copy(source + Name(i), folder + Name(i))) return "no copy";
        engine.SetTorrentResource(dir.path() + "/%1.torrent");
        QObject::connect(&engine, &CDownloadEngine::questionNeeded, &engine,
                         [this](CDownloadEngine::Question q, const QString& text) {
                             asked << QString::number(q) + " " + text;
                             if (q == CDownloadEngine::QUESTION_BROWSE_FOLDER) engine.AnswerFolderBrowser(folder);
                         });
        QObject::connect(&engine, &CDownloadEngine::tipTextChanged, &engine,
                         [this](const QString& text) { tip = text; });
        engine.Start();
        return {};
    }
    static QString Name(int i) { return QString::fromLatin1(kPayloadTable[std::size_t(i)].pszName); }
    lt::torrent_handle Handle(int i) {
        return A::Session(engine).find_torrent(A::Torrents(engine)[std::size_t(i)]->info_hashes().v1);
    }
    bool Seeding(int i) {
        const lt::torrent_handle h = Handle(i);
        return h.is_valid() && h.status().is_seeding;
    }
    bool ActiveIs(int i) { return engine.ActiveTorrentHandle() == Handle(i) && Handle(i).is_valid(); }
    // The monitor has seen every torrent there is now: two more polls.
    void TwoPolls() { QTest::qWait(2 * kMonitorIntervalMs + 200); }
};

}  // namespace

class SideBySideTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(UseTestLocale()); }

    void completionWaitsForEveryTorrent_data() {
        QTest::addColumn<int>("missing");
        QTest::newRow("the first file missing") << 0;
        QTest::newRow("the third file missing") << 2;
        QTest::newRow("the setup program missing") << 4;
    }
    void completionWaitsForEveryTorrent() {
        QFETCH(int, missing);
        CPartDownload d;
        QCOMPARE(d.Start({missing}), QString());
        // Every torrent is added at once; the others find their files complete.
        QVERIFY(SpinUntil([&] {
            for (int i = 0; i < kCount; ++i)
                if (i != missing && !d.Seeding(i)) return false;
            return d.Handle(missing).is_valid();
        }, 30000));
        QVERIFY(SpinUntil([&] { return d.tip.startsWith(QStringLiteral("已下载：")); }, 10000));
        d.TwoPolls();
        // The active torrent is the one not done, and no completion comes.
        QVERIFY(d.ActiveIs(missing));
        QCOMPARE(d.engine.DownloadState(), int(DS_DOWNLOADING));
        QVERIFY2(d.asked.filter(QRegularExpression("^" + QString::number(CDownloadEngine::QUESTION_INSTALL))).isEmpty(),
                 qPrintable(d.asked.join('\n')));
        QVERIFY2(d.tip.startsWith(QStringLiteral("已下载：")), qPrintable(d.tip));

        // Its file comes (as from elsewhere) and is checked: now all five are done.
        QVERIFY(QFile::copy(d.source + CPartDownload::Name(missing), d.folder + CPartDownload::Name(missing)));
        d.Handle(missing).force_recheck();
        QVERIFY2(SpinUntil([&] { return d.engine.DownloadState() == DS_COMPLETE; }, 30000), qPrintable(d.tip));
        Settle();
        QCOMPARE(d.asked.filter(QRegularExpression("^" + QString::number(CDownloadEngine::QUESTION_INSTALL))).size(), 1);
        QVERIFY(d.ActiveIs(kCount - 1));
        QCOMPARE(d.tip, QStringLiteral("下载完成，保存路径：") + d.folder);
    }

    // A disk error of a torrent that is not the active one: the download pauses
    // and the user is told, once; Continue checks that torrent again, and the
    // completion waits for its check.
    void errorOfAnotherTorrentStopsTheDownload() {
        CPartDownload d;
        QCOMPARE(d.Start({0}), QString());
        QVERIFY(SpinUntil([&] { return d.Seeding(3) && d.ActiveIs(0); }, 30000));
        A::ReportTorrentErrorOf(d.engine, d.Handle(3), lt::error_code(EIO, boost::system::generic_category()),
                                d.folder + CPartDownload::Name(3));
        auto errors = [&] {
            return d.asked.filter(QRegularExpression("^" + QString::number(CDownloadEngine::QUESTION_TORRENT_ERROR)));
        };
        QVERIFY(SpinUntil([&] { return !errors().isEmpty(); }));
        QVERIFY(d.engine.IsPaused());
        QVERIFY(d.engine.IsSessionPaused());
        QCOMPARE(errors().size(), 1);
        QVERIFY2(errors()[0].contains(QStringLiteral("下载出错：磁盘读写错误。")) &&
                     errors()[0].contains(CPartDownload::Name(3)),
                 qPrintable(errors()[0]));
        // Another error before Continue belongs to the same stop.
        A::ReportTorrentErrorOf(d.engine, d.Handle(2), lt::error_code(EIO, boost::system::generic_category()),
                                d.folder + CPartDownload::Name(2));
        Settle();
        QCOMPARE(errors().size(), 1);
        d.engine.AnswerTorrentError(false);

        // Continue: the failed torrents are checked again, and the first file,
        // coming now, completes the download.
        QVERIFY(QFile::copy(d.source + CPartDownload::Name(0), d.folder + CPartDownload::Name(0)));
        d.engine.Start();
        QVERIFY(!d.engine.IsPaused());
        d.Handle(0).force_recheck();
        QVERIFY2(SpinUntil([&] { return d.engine.DownloadState() == DS_COMPLETE; }, 30000),
                 qPrintable(d.asked.join('\n') + "\n" + d.tip));
        QCOMPARE(errors().size(), 1);
        QCOMPARE(d.asked.filter(QRegularExpression("^" + QString::number(CDownloadEngine::QUESTION_INSTALL))).size(), 1);
    }
};

QTEST_GUILESS_MAIN(SideBySideTest)
#include "tst_side_by_side.moc"
