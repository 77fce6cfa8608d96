// The connection dialog on a real download: a local swarm (opentracker, nginx as
// web seed, two aria2 peers) slowed down so that each file takes a while, in this
// test's loopback-only namespace.
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "res/Resource.h"
#include "dialogs/ConnInfoDlg.h"
#include "dialogs/ListCtrlCl.h"
#include "engine/DownloadEngine.h"
#include "tests/dialogs/DialogTest.h"
#include "tests/dialogs/SwarmPeers.h"
#include "tests/engine/EngineTestAccess.h"

namespace {

// Bytes per second that each aria2 peer and each web seed connection may send:
// the first tiny file (205 KiB) then takes well over the 16 seconds watched
// first, and the second one as long again.
constexpr const char* kSwarmRate = "1500";

struct Row {
    QString address, up, down, progress, client;
};

QList<Row> Rows(CListCtrlCl* list) {
    QList<Row> rows;
    for (int i = 0; i < list->GetItemCount(); ++i)
        rows.append({list->GetItemText(i, 0), list->GetItemText(i, 1), list->GetItemText(i, 2),
                     list->GetItemText(i, 3), list->GetItemText(i, 4)});
    return rows;
}

QString Describe(const QList<Row>& rows) {
    QStringList lines;
    for (const Row& r : rows) lines << QStringList{r.address, r.up, r.down, r.progress, r.client}.join(" | ");
    return lines.join('\n');
}

}  // namespace

// Both aria2 peers under their names and the web seed are in the list.
bool ShowsTheSwarm(CListCtrlCl* list) {
    int nAria2 = 0, nWebSeeds = 0;
    for (const Row& r : Rows(list)) {
        nAria2 += r.client.startsWith("aria2", Qt::CaseInsensitive);
        nWebSeeds += r.client == "HTTP Server";
    }
    return nAria2 == 2 && nWebSeeds == 1;
}

class TestConnInfoSwarm : public QObject {
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_state;
    std::unique_ptr<CDownloadEngine> m_engine;
    std::unique_ptr<QuestionRecorder> m_questions;

    QString Swarm() const { return qEnvironmentVariable("ZQ3_SOURCE_DIR") + "/tools/swarm/swarm.sh"; }

    // Checks what one refresh put in the list: both aria2 peers under their
    // names first, then the web seed.
    void VerifySwarmRows(CListCtrlCl* list) {
        const QList<Row> rows = Rows(list);
        const QString all = Describe(rows);
        int nAria2 = 0, nWebSeeds = 0;
        bool bUnnamedSeen = false;
        const QRegularExpression rate("^\\d+\\.\\d{3}KB/s$"), share("^\\d+\\.\\d{3}%$");
        for (const Row& r : rows) {
            QVERIFY2(rate.match(r.up).hasMatch() && rate.match(r.down).hasMatch(), qPrintable(all));
            QVERIFY2(share.match(r.progress).hasMatch(), qPrintable(all));
            const bool bNamed = r.client != "anonymous" && r.client != "HTTP Server";
            QVERIFY2(!(bNamed && bUnnamedSeen), qPrintable("named after unnamed:\n" + all));
            bUnnamedSeen |= !bNamed;
            if (r.client.startsWith("aria2", Qt::CaseInsensitive)) {
                ++nAria2;
                QVERIFY2(QRegularExpression("^127\\.0\\.0\\.[23]:\\d+$").match(r.address).hasMatch(), qPrintable(all));
                QCOMPARE(r.progress, QString("100.000%"));  // they seed
            }
            if (r.client == "HTTP Server") {
                ++nWebSeeds;
                QCOMPARE(r.address, QStringLiteral("HTTP直接下载"));
            }
        }
        QVERIFY2(nAria2 == 2, qPrintable(all));
        QVERIFY2(nWebSeeds == 1, qPrintable(all));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        const QString source = m_root.path() + "/source", torrents = m_root.path() + "/torrents";
        m_state = m_root.path() + "/swarm";
        const QString deploy = qEnvironmentVariable("ZQ3_DEPLOY");
        QCOMPARE(QProcess::execute(deploy, {"payload", "--out", source, "--scale", "tiny"}), 0);
        QCOMPARE(QProcess::execute(deploy, {"metainfo", "--out", torrents, "--scale", "tiny"}), 0);
        QProcess swarm;
        swarm.setProcessChannelMode(QProcess::ForwardedChannels);
        swarm.start("bash", {Swarm(), "start", "--state", m_state, "--payload", source, "--torrents", torrents,
                             "--peers", "2", "--rate", kSwarmRate});
        QVERIFY(swarm.waitForFinished(60000) && swarm.exitCode() == 0);

        // The engine keeps its settings file in the current folder.
        QVERIFY(QDir().mkpath(m_root.path() + "/run/下载"));
        QVERIFY(QDir::setCurrent(m_root.path() + "/run"));
        m_engine = std::make_unique<CDownloadEngine>();
        m_engine->SetTorrentResource(torrents + "/%1.torrent");
        m_questions = std::make_unique<QuestionRecorder>(*m_engine);
        m_questions->strBrowseFolder = m_root.path() + "/run/下载";
        m_engine->Start();
        QVERIFY(SpinUntil([&] { return m_engine->ActiveTorrentHandle().is_valid(); }, 30000));

        // Wait until both peers and the web seed are connected.
        QVERIFY(SpinUntil([&] { return SwarmConnected(m_engine->ActiveTorrentHandle(), 2); }, 60000));
        // What libtorrent says about each connection, for the record.
        for (const lt::peer_info& p : PeersOf(m_engine->ActiveTorrentHandle()))
            qInfo("peer %s:%u client \"%s\" connection type %d", p.ip.address().to_string().c_str(),
                  unsigned(p.ip.port()), p.client.c_str(), int(static_cast<std::uint8_t>(p.connection_type)));
    }

    void cleanupTestCase() {
        m_questions.reset();
        m_engine.reset();
        QProcess::execute("bash", {Swarm(), "stop", "--state", m_state});
    }

    // The first refresh at the opening, the next one 8 seconds later, each with
    // the peers by name and the web seed.
    void listsPeersAndWebSeedAndRefreshes() {
        const lt::torrent_handle h = m_engine->ActiveTorrentHandle();
        CConnInfoDlg dlg(*m_engine);
        QSignalSpy refreshed(&dlg, &CConnInfoDlg::peerListRefreshed);
        QElapsedTimer clock;
        clock.start();
        qint64 nFirst = -1, nSecond = -1;
        const int nResult = RunModal(dlg, [&] {
            auto* list = qobject_cast<CListCtrlCl*>(dlg.GetDlgItem(IDC_LIST_PEERS));
            QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() >= 1, 5000);
            nFirst = clock.elapsed();
            QCOMPARE(refreshed.count(), 1);
            VerifySwarmRows(list);
            if (QTest::currentTestFailed()) return;
            QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() >= 2, 15000);
            nSecond = clock.elapsed();
            QCOMPARE(refreshed.count(), 2);
            VerifySwarmRows(list);
            if (QTest::currentTestFailed()) return;
            QTest::mouseClick(dlg.GetDlgItem(IDC_BTN_CONN_CLOSE), Qt::LeftButton);
        });
        QCOMPARE(nResult, IDOK);
        const qint64 nGap = nSecond - nFirst;
        QVERIFY2(nGap >= 7500 && nGap <= 12000, qPrintable(QString("%1 ms between refreshes").arg(nGap)));
        QVERIFY2(m_engine->ActiveTorrentHandle() == h, "still downloading the first file");
    }

    // Open while the first file finishes and the second one starts: the refreshes
    // after the change list the second torrent's peers. The first torrent, now
    // complete, is left with none of them (seeds drop seeds, the web seed is done).
    void followsTheDownloadToTheNextTorrent() {
        const lt::torrent_handle first = m_engine->ActiveTorrentHandle();
        QVERIFY(first.is_valid());
        CConnInfoDlg dlg(*m_engine);
        QSignalSpy refreshed(&dlg, &CConnInfoDlg::peerListRefreshed);
        const int nResult = RunModal(dlg, [&] {
            auto* list = qobject_cast<CListCtrlCl*>(dlg.GetDlgItem(IDC_LIST_PEERS));
            QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() >= 1, 5000);
            QVERIFY2(ShowsTheSwarm(list), qPrintable(Describe(Rows(list))));

            QTRY_VERIFY_WITH_TIMEOUT(m_engine->ActiveTorrentHandle() != first, 120000);
            // The later torrents download side by side: the one shown next may
            // finish in turn on a slow machine, and the one after it is followed.
            QTRY_VERIFY_WITH_TIMEOUT(SwarmConnected(m_engine->ActiveTorrentHandle(), 2), 60000);
            const qsizetype nBefore = refreshed.count();
            QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() > nBefore && ShowsTheSwarm(list), 20000);
            VerifySwarmRows(list);
            if (QTest::currentTestFailed()) return;
            QVERIFY2(m_engine->ActiveTorrentHandle() != first, "the first file stays done");
            QVERIFY2(!SwarmConnected(first, 1), "the finished torrent keeps no peers");
            QTest::mouseClick(dlg.GetDlgItem(IDC_BTN_CONN_CLOSE), Qt::LeftButton);
        });
        QCOMPARE(nResult, IDOK);
    }
};

QTEST_MAIN(TestConnInfoSwarm)
#include "tst_conn_info_swarm.moc"
