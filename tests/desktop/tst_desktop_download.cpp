// The application (with a scripted user) downloading a tiny deployment from a
// local swarm while the desktop's services are test-made ones on private buses:
// the sleep inhibitor follows the download, the dock shows its progress, a
// waiting question is announced only while the window is away, and everything
// is let go at the end. Without any bus the download runs as before.
#include <QtTest>
#include <memory>

#include "tests/desktop/FakeDesktop.h"
#include "tests/desktop/PrivateBus.h"
#include "tests/e2e/E2eFixture.h"

namespace {
const QString kApp = QStringLiteral("application://" ZQ3_APP_ID ".desktop");
}  // namespace

class DesktopDownloadTest : public CE2eFixture {
    Q_OBJECT
    std::unique_ptr<CPrivateBus> m_session, m_system;

    // nRate: what each source sends at most, bytes per second (0: no limit).
    bool StartSwarm(int nRate = 0) {
        return CE2eFixture::StartSwarm({"--peers", "1", "--rate", QString::number(nRate)});
    }
    QProcessEnvironment Env(const QString& session, const QString& system) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", session);
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", system);
        return env;
    }
    QProcessEnvironment BusEnv() const { return Env(m_session->Address(), m_system->Address()); }

    // The dock's progress went up from 0 towards 1 while shown, and was taken away
    // at the end.
    static void VerifyLauncher(const CFakeDesktop& fake, bool bPartial) {
        const auto& updates = fake.m_launcher.m_updates;
        QVERIFY(updates.size() >= 2);
        double dLast = 0;
        bool bBetween = false;
        for (qsizetype i = 0; i + 1 < updates.size(); ++i) {
            QCOMPARE(updates[i].strApp, kApp);
            QVERIFY(updates[i].bVisible);
            QVERIFY2(updates[i].dProgress >= dLast && updates[i].dProgress <= 1.0,
                     qPrintable(QString::number(updates[i].dProgress)));
            dLast = updates[i].dProgress;
            bBetween |= dLast > 0 && dLast < 1;
        }
        QVERIFY(!bPartial || bBetween);
        QCOMPARE(updates.last().strApp, kApp);
        QVERIFY(!updates.last().bVisible);
    }

private Q_SLOTS:
    void initTestCase() {
        Init();
        m_session = std::make_unique<CPrivateBus>(m_root.path(), "session");
        m_system = std::make_unique<CPrivateBus>(m_root.path(), "system");
        QVERIFY(m_session->Start());
        QVERIFY(m_system->Start());
    }
    void cleanup() { StopSwarm(); }

    // In front at the folder question: no notification. Held from the start,
    // let go at pause, held again at continue, let go at completion. Minimised at
    // the install question: a notification whose default action brings the
    // window back, and the dock's progress cleared.
    void downloadPauseCompleteAway() {
        QVERIFY(StartSwarm(20000));
        CFakeDesktop fake(m_session->Connection(), m_system->Connection(),
                          FAKE_PORTAL | FAKE_LOGIN1 | FAKE_NOTIFICATIONS);
        const QString runDir = NewRunDir();
        AppRun app(runDir, Args(runDir, {"--install", "no"}), BusEnv());
        QVERIFY(app.WaitLine("WINDOW", 30000));
        app.Send("front");
        QVERIFY(app.WaitLine("ACTIVE\t1", 10000));
        app.Send("start");
        QVERIFY(app.WaitLine("Q\t\t设置下载保存的路径"));
        QTRY_COMPARE_WITH_TIMEOUT(fake.Held(), 1, 30000);
        // The Notify of the folder question would have come before the inhibitor.
        QVERIFY(fake.m_notifications.m_shown.isEmpty());
        QCOMPARE(fake.m_portal.m_log.strReason, QStringLiteral("正在下载游戏安装文件"));
        QCOMPARE(fake.m_login1.m_log.nTaken, 0);

        QVERIFY2(app.WaitLine("STATUS\t下载状态：下载中"), qPrintable(app.Tail()));
        app.Send("start");  // pause
        QVERIFY2(app.WaitLine("FACE\t138", 10000), qPrintable(app.Tail()));
        QTRY_COMPARE(fake.Held(), 0);
        QCOMPARE(fake.m_portal.m_log.nReleased, 1);
        app.Send("start");  // continue
        QVERIFY(app.WaitLine("FACE\t135", 10000));
        QTRY_COMPARE(fake.Held(), 1);
        QCOMPARE(fake.m_portal.m_log.nTaken, 2);

        app.Send("minimize");
        QVERIFY(app.WaitLine("MINIMIZED\t1", 10000));
        QVERIFY2(app.WaitLine(kInstallQuestion, 90000), qPrintable(app.Tail()));
        QTRY_COMPARE(fake.m_notifications.m_shown.size(), 1);
        const Notification n = fake.m_notifications.m_shown.first();
        QCOMPARE(n.strApp, QStringLiteral("ZQ3官方下载器"));
        QCOMPARE(n.strIcon, QStringLiteral(ZQ3_APP_ID));
        QCOMPARE(n.hints.value("desktop-entry").toString(), QStringLiteral(ZQ3_APP_ID));
        QCOMPARE(n.strSummary, QStringLiteral("下载完成"));
        QCOMPARE(n.strBody, QStringLiteral("下载已经完成，是否立即安装？"));
        QVERIFY(n.actions.size() >= 2 && n.actions.first() == "default");
        QCOMPARE(fake.Held(), 0);  // let go at completion
        CHECKED(VerifyLauncher(fake, true));

        fake.m_notifications.InvokeDefault(n.nId);
        QVERIFY(app.WaitLine("MINIMIZED\t0", 10000));
        app.Send("close");
        QCOMPARE(app.WaitExit(), 0);
        QCOMPARE(fake.m_notifications.m_shown.size(), 1);
    }

    // Every way out while downloading lets go of the inhibitor and clears the dock.
    void exitWhileDownloading_data() {
        QTest::addColumn<QString>("exit");
        QTest::addColumn<int>("services");
        QTest::newRow("Close button, logind") << "close" << int(FAKE_LOGIN1);
        QTest::newRow("desktop's close, GNOME") << "wmclose" << int(FAKE_GNOME | FAKE_LOGIN1);
        QTest::newRow("SIGTERM, portal") << "SIGTERM" << int(FAKE_PORTAL | FAKE_LOGIN1);
    }
    void exitWhileDownloading() {
        QFETCH(QString, exit);
        QFETCH(int, services);
        QVERIFY(StartSwarm(10000));
        CFakeDesktop fake(m_session->Connection(), m_system->Connection(), services);
        const QString runDir = NewRunDir();
        AppRun app(runDir, Args(runDir, {"--start"}), BusEnv());
        QTRY_COMPARE_WITH_TIMEOUT(fake.Held(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!fake.m_launcher.m_updates.isEmpty(), 30000);
        if (exit == "SIGTERM") app.Terminate();
        else app.Send(exit);
        QCOMPARE(app.WaitExit(), 0);
        QTRY_COMPARE(fake.Held(), 0);
        QCOMPARE(fake.Taken(), 1);
        CHECKED(VerifyLauncher(fake, false));
    }

    // No bus at all, or services that never answer: the download runs to the
    // install, and the exit is not held up.
    void withoutDesktopServices_data() {
        QTest::addColumn<bool>("bus");
        QTest::newRow("no bus") << false;
        QTest::newRow("services that never answer") << true;
    }
    void withoutDesktopServices() {
        QFETCH(bool, bus);
        QVERIFY(StartSwarm());
        CFakeDesktop fake(m_session->Connection(), m_system->Connection(),
                          bus ? FAKE_PORTAL | FAKE_GNOME | FAKE_POWER_MANAGEMENT : 0);
        fake.SetSilent(true);
        const QString nowhere = "unix:path=" + m_root.path() + "/no-such-bus";
        const QString runDir = NewRunDir();
        AppRun app(runDir, Args(runDir, {"--start"}), bus ? BusEnv() : Env(nowhere, nowhere));
        QVERIFY2(app.WaitLine(kInstallQuestion, 90000), qPrintable(app.Tail()));
        QVERIFY(app.WaitLine("OPEN\t" + runDir + "/下载/ZQ3_Full_Setup.exe", 10000));
        QElapsedTimer t;
        t.start();
        QCOMPARE(app.WaitExit(), 0);
        QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));  // the close's own second, no more
        CHECKED(VerifyFilesIdentical(runDir + "/下载"));
        QCOMPARE(fake.Held(), 0);
    }
};

QTEST_MAIN(DesktopDownloadTest)
#include "tst_desktop_download.moc"
