// Adding the payload torrents to a real session, one after another.
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "app/DownloaderDlg.h"
#include "engine/PayloadTable.h"
#include "tests/payload/ModalRecorder.h"

class StartNextTorrentTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addsEachTorrentPausedAutoManagedWithItsLimits();
};

void StartNextTorrentTest::addsEachTorrentPausedAutoManagedWithItsLimits() {
    ModalRecorder modal;
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    CDownloaderDlg dlg;
    QVERIFY(dlg.m_session);
    QVERIFY(dlg.LoadTorrents());
    // A paused session keeps the queue manager from resuming the auto-managed
    // torrents while the test looks at them.
    dlg.m_session->pause();
    dlg.m_strSavePath = tmp.path() + QStringLiteral("/游戏 下载/");
    const std::string strSaveUtf8 = dlg.m_strSavePath.toUtf8().toStdString();

    QVERIFY(!dlg.ActiveTorrentHandle().is_valid());
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(dlg.m_nNextTorrent.load(), i);
        dlg.StartNextTorrent();
        QCOMPARE(dlg.m_nNextTorrent.load(), i + 1);
        QCOMPARE(dlg.m_pActiveTorrent, dlg.m_vecTorrents[i]);

        const lt::torrent_handle h = dlg.ActiveTorrentHandle();
        QVERIFY(h.is_valid());
        QVERIFY(h == dlg.m_torrentHandle);
        const lt::torrent_status st = h.status(lt::torrent_handle::query_name |
                                               lt::torrent_handle::query_save_path);
        QCOMPARE(st.name, std::string(kPayloadTable[i].pszName));
        QCOMPARE(st.save_path, strSaveUtf8);
        QVERIFY(st.flags & lt::torrent_flags::auto_managed);
        QVERIFY(st.flags & lt::torrent_flags::paused);
        QCOMPARE(h.max_connections(), 200);
        // Unlimited unchoke slots: the library reports "no limit" as -1 or its ceiling.
        QVERIFY2(h.max_uploads() == -1 || h.max_uploads() >= (1 << 24) - 1,
                 qPrintable(QString::number(h.max_uploads())));
        QVERIFY2(h.download_limit() <= 0, qPrintable(QString::number(h.download_limit())));
    }
    QCOMPARE(dlg.m_session->get_torrents().size(), std::size_t(5));

    // Past the fifth nothing more is added and the active torrent stays the last one.
    const lt::torrent_handle last = dlg.ActiveTorrentHandle();
    dlg.StartNextTorrent();
    QCOMPARE(dlg.m_nNextTorrent.load(), 5);
    QVERIFY(dlg.ActiveTorrentHandle() == last);
    QCOMPARE(dlg.m_session->get_torrents().size(), std::size_t(5));
    QVERIFY(modal.log.isEmpty());
}

QTEST_MAIN(StartNextTorrentTest)
#include "StartNextTorrentTest.moc"
