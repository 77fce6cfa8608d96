// A real notification server (dunst) on a private bus and a private X server:
// the application notifies it of a waiting question only while its window is
// minimised, and the server's default action brings the window back.
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "tests/controls-x11/XServer.h"
#include "tests/desktop/PrivateBus.h"
#include "tests/e2e/E2eFixture.h"

// Drives the application and dunst as two child processes that share one environment, so both use
// the same X display and session bus. The test steers the application with commands on its input
// and reads its state from its output lines, while it asks dunst over the bus what it holds. The
// steps build on each other: WaitLine moves past the lines it has read, so each command is
// followed by the wait for its effect.
class NotificationServerTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // A property that cannot be read also gives 0 here, so only a nonzero count proves that dunst
    // answered.
    static uint DunstCount(QDBusConnection bus, const char* what) {
        QDBusInterface dunst("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                             "org.dunstproject.cmd0", bus);
        return dunst.property(what).toUInt();
    }

private Q_SLOTS:
    void awayOnlyAndBroughtBack() {
        const QString dunstPath = QStandardPaths::findExecutable("dunst");
        const QString xvfbPath = QStandardPaths::findExecutable("Xvfb");
        if (dunstPath.isEmpty() || xvfbPath.isEmpty()) QSKIP("dunst or Xvfb is not installed");
        // Locals are destroyed in reverse order, so the application and dunst go before the bus
        // and the display they use.
        CXvfb xvfb;
        QVERIFY(xvfb.Start(xvfbPath, 20000));
        CPrivateBus bus(m_dir.path(), "session");
        QVERIFY(bus.Start());
        QDBusConnection connection = bus.Connection();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", xvfb.Display());
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
        env.insert("QT_QPA_PLATFORM", "xcb");
        QProcess dunst;
        dunst.setProcessEnvironment(env);
        dunst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        WriteFile(m_dir.path() + "/dunstrc", "[global]\n");
        dunst.start(dunstPath, {"-config", m_dir.path() + "/dunstrc"});
        // Without a registered server, the later check for zero notifications would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(connection.interface()->isServiceRegistered("org.freedesktop.Notifications"),
                                 20000);

        QDir().mkpath(m_dir.path() + "/下载");
        AppRun app(m_dir.path(), {"--folder", m_dir.path() + "/下载"}, env);
        QVERIFY(app.WaitLine("WINDOW", 30000));
        // In front: the folder question goes unannounced.
        app.Send("front");
        QVERIFY(app.WaitLine("ACTIVE\t1", 10000));
        app.Send("savepath");
        QVERIFY(app.WaitLine("Q\t\t设置下载保存的路径", 10000));
        // An absence gives no event to wait for, so a late notification gets a second to arrive;
        // queued ones count too.
        QTest::qWait(1000);
        QCOMPARE(DunstCount(connection, "displayedLength") + DunstCount(connection, "waitingLength"), 0u);

        // Minimised: the next question (continue in the remembered folder?) is.
        app.Send("minimize");
        QVERIFY(app.WaitLine("MINIMIZED\t1", 10000));
        app.Send("savepath");
        QVERIFY(app.WaitLine("Q\tZQ3Downloader\t上次下载保存路径", 10000));
        QTRY_COMPARE_WITH_TIMEOUT(DunstCount(connection, "displayedLength"), 1u, 10000);

        QDBusInterface control("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                               "org.dunstproject.cmd0", connection);
        // Index 0 is the single notification just counted. The argument must be unsigned, as D-Bus
        // matches calls by type. A reply shows only that dunst took the call; the next wait shows
        // its effect.
        QVERIFY(control.call("NotificationAction", uint(0)).type() == QDBusMessage::ReplyMessage);
        QVERIFY2(app.WaitLine("MINIMIZED\t0", 10000), qPrintable(app.Tail()));
        app.Send("close");
        QCOMPARE(app.WaitExit(), 0);
        dunst.terminate();
        dunst.waitForFinished(5000);
    }
};

QTEST_MAIN(NotificationServerTest)
#include "tst_notification_server.moc"
