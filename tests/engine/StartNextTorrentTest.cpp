// Adding the payload torrents to a real session: all five at once.
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/DownloadEngine.h"
#include "engine/PayloadTable.h"
#include "tests/engine/EngineTestAccess.h"

using A = CEngineTestAccess;

class StartNextTorrentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addsEachTorrentRunningAutoManagedWithItsLimits();
};

void StartNextTorrentTest::addsEachTorrentRunningAutoManagedWithItsLimits() {
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    CDownloadEngine engine;
    QuestionRecorder modal(engine);
    QVERIFY(A::LoadTorrents(engine));
    // A paused session keeps the queue manager from resuming the auto-managed
    // torrents while the test looks at them.
    A::Session(engine).pause();
    A::SetSavePath(engine, tmp.path() + QStringLiteral("/游戏 下载/"));
    QVERIFY(QDir().mkpath(engine.SavePath()));  // as the confirmed folder is
    const std::string strSaveUtf8 = engine.SavePath().toUtf8().toStdString();

    QVERIFY(!engine.ActiveTorrentHandle().is_valid());
    QCOMPARE(A::NextTorrent(engine), 0);
    A::AddTorrents(engine);
    QCOMPARE(A::NextTorrent(engine), 5);
    // The handles arrive with the library's answers; the first torrent is the
    // active one until it is done.
    QVERIFY(A::AddPending(engine));
    QVERIFY(SpinUntil([&] { return !A::AddPending(engine); }));
    QCOMPARE(A::ActiveTorrent(engine), A::Torrents(engine)[0]);
    const std::vector<lt::torrent_handle> handles = A::Session(engine).get_torrents();
    QCOMPARE(handles.size(), std::size_t(5));
    QVERIFY(engine.ActiveTorrentHandle().is_valid());
    QStringList names;
    for (const lt::torrent_handle& h : handles) {
        const lt::torrent_status st = h.status(lt::torrent_handle::query_name |
                                               lt::torrent_handle::query_save_path);
        names << QString::fromStdString(st.name);
        if (h == engine.ActiveTorrentHandle()) QCOMPARE(st.name, std::string(kPayloadTable[0].pszName));
        QCOMPARE(st.save_path, strSaveUtf8);
        QVERIFY(st.flags & lt::torrent_flags::auto_managed);
        // Each is started as soon as it is there (the paused session holds it).
        QVERIFY(!(st.flags & lt::torrent_flags::paused));
        QCOMPARE(h.max_connections(), 200);
        // Unlimited unchoke slots: the library reports "no limit" as -1 or its ceiling.
        QVERIFY2(h.max_uploads() == -1 || h.max_uploads() >= (1 << 24) - 1,
                 qPrintable(QString::number(h.max_uploads())));
        QVERIFY2(h.download_limit() <= 0, qPrintable(QString::number(h.download_limit())));
    }
    names.sort();
    QStringList expected;
    for (const PayloadFile& file : kPayloadTable) expected << QString::fromLatin1(file.pszName);
    expected.sort();
    QCOMPARE(names, expected);

    // Once all are there nothing more is added.
    A::AddTorrents(engine);
    QVERIFY(!A::AddPending(engine));
    QCOMPARE(A::NextTorrent(engine), 5);
    QCOMPARE(A::Session(engine).get_torrents().size(), std::size_t(5));
    Settle();
    QVERIFY(modal.log.isEmpty());
}

QTEST_MAIN(StartNextTorrentTest)
#include "StartNextTorrentTest.moc"
