// The sleep inhibitor against test-made services on private buses: which one
// holds it for each set of services the desktop offers, what it is told, and
// that each lets go when asked.
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/desktop/freedesktop/SleepInhibitor.h"
#include "tests/desktop/FakeDesktop.h"
#include "tests/desktop/PrivateBus.h"

namespace {
const QString kReason = QStringLiteral("正在下载游戏安装文件");
}

// Each test puts a chosen set of fake services on two private buses, then drives a real inhibitor
// through SetWanted and ReleaseNow. Results are checked from both sides: HeldBy tells what the
// inhibitor believes, while Held and the logs tell what the services were asked for. The requests
// are answered over the bus, so the tests poll until the inhibitor has stopped trying before they
// judge who holds it. The buses are shared by all tests, the fakes and the inhibitor are made anew
// for each row.
class SleepInhibitorTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // The buses are given the directory's path, so they are declared after m_dir: members are
    // destroyed in reverse order, and the buses go before the directory is removed.
    std::unique_ptr<CPrivateBus> m_session, m_system;

    // HOLDER_NONE would fall into the default branch and give logind's log, so callers rule it out
    // first. The reference is into the fake and lasts as long as it does.
    const InhibitLog& LogOf(CFakeDesktop& fake, CSleepInhibitor::Holder holder) {
        switch (holder) {
            case CSleepInhibitor::HOLDER_PORTAL: return fake.m_portal.m_log;
            case CSleepInhibitor::HOLDER_GNOME: return fake.m_gnome.m_log;
            case CSleepInhibitor::HOLDER_POWER_MANAGEMENT: return fake.m_powerManagement.m_log;
            default: return fake.m_login1.m_log;
        }
    }

private Q_SLOTS:
    void initTestCase() {
        m_session = std::make_unique<CPrivateBus>(m_dir.path(), "session");
        m_system = std::make_unique<CPrivateBus>(m_dir.path(), "system");
        QVERIFY(m_session->Start());
        QVERIFY(m_system->Start());
    }

    // Tried in order: the portal, GNOME's session manager, power management, logind.
    void heldByTheFirstThatTakesIt_data() {
        QTest::addColumn<int>("services");
        QTest::addColumn<bool>("portalRefuses");
        QTest::addColumn<CSleepInhibitor::Holder>("holder");
        const int all = FAKE_PORTAL | FAKE_GNOME | FAKE_POWER_MANAGEMENT | FAKE_LOGIN1;
        QTest::newRow("portal") << all << false << CSleepInhibitor::HOLDER_PORTAL;
        // Every service is present here, but the portal turns the request down, so the next in
        // order has to take over.
        QTest::newRow("portal's backend fails: GNOME") << all << true << CSleepInhibitor::HOLDER_GNOME;
        QTest::newRow("GNOME") << (all & ~FAKE_PORTAL) << false << CSleepInhibitor::HOLDER_GNOME;
        QTest::newRow("power management") << (FAKE_POWER_MANAGEMENT | FAKE_LOGIN1) << false
                                          << CSleepInhibitor::HOLDER_POWER_MANAGEMENT;
        // The cast keeps the value an int, as QTest checks each value against its column's type.
        QTest::newRow("logind") << int(FAKE_LOGIN1) << false << CSleepInhibitor::HOLDER_LOGIN1;
        QTest::newRow("portal refuses, nothing else") << int(FAKE_PORTAL) << true
                                                      << CSleepInhibitor::HOLDER_NONE;
        QTest::newRow("none") << 0 << false << CSleepInhibitor::HOLDER_NONE;
    }
    void heldByTheFirstThatTakesIt() {
        QFETCH(int, services);
        QFETCH(bool, portalRefuses);
        QFETCH(CSleepInhibitor::Holder, holder);
        // The services are set up before the inhibitor is made, and outlive it, being declared
        // first.
        CFakeDesktop fake(m_session->Connection(), m_system->Connection(), services);
        fake.m_portal.m_bRefuse = portalRefuses;
        CSleepInhibitor inhibitor(m_session->Connection("app"), m_system->Connection("app"), kReason);

        // The same inhibitor goes round twice, which shows that it can take hold again after
        // letting go. The log is not cleared in between, so nTaken must be 1 in the first round
        // and 2 in the second.
        for (int nRound = 1; nRound <= 2; ++nRound) {
            inhibitor.SetWanted(true);
            QTRY_VERIFY(!inhibitor.IsTrying());
            QCOMPARE(inhibitor.HeldBy(), holder);
            // Held covers the whole fake desktop, so 1 also means that no second service was left
            // holding.
            QCOMPARE(fake.Held(), holder == CSleepInhibitor::HOLDER_NONE ? 0 : 1);
            if (holder != CSleepInhibitor::HOLDER_NONE) {
                const InhibitLog& log = LogOf(fake, holder);
                QCOMPARE(log.nTaken, nRound);
                QCOMPARE(log.strReason, kReason);
                if (holder == CSleepInhibitor::HOLDER_PORTAL || holder == CSleepInhibitor::HOLDER_GNOME)
                    QCOMPARE(log.nFlags, 4u);  // suspend
                if (holder == CSleepInhibitor::HOLDER_LOGIN1) {
                    QCOMPARE(fake.m_login1.m_strWhat, QStringLiteral("sleep"));
                    QCOMPARE(fake.m_login1.m_strMode, QStringLiteral("block"));
                }
            }
            // The first round lets go as a pause does, the second as the exit does.
            if (nRound == 1) inhibitor.SetWanted(false);
            else inhibitor.ReleaseNow();
            // The inhibitor's own state must change at once. The service hears of it over the bus,
            // so the next check polls.
            QCOMPARE(inhibitor.HeldBy(), CSleepInhibitor::HOLDER_NONE);
            QTRY_COMPARE(fake.Held(), 0);
        }
    }

    // Let go while the portal is still answering: what it grants is given back.
    void letGoBeforeTheAnswer() {
        CFakeDesktop fake(m_session->Connection(), m_system->Connection(), FAKE_PORTAL | FAKE_LOGIN1);
        CSleepInhibitor inhibitor(m_session->Connection("app"), m_system->Connection("app"), kReason);
        inhibitor.SetWanted(true);
        // No event loop runs between the two calls, so the portal's answer cannot have been
        // handled yet when the wish is withdrawn.
        inhibitor.SetWanted(false);
        QTRY_VERIFY(!inhibitor.IsTrying());
        // The request had already gone out and is granted all the same; the hold it gives must
        // then drop back to 0.
        QTRY_COMPARE(fake.m_portal.m_log.nTaken, 1);
        QTRY_COMPARE(fake.Held(), 0);
        // logind is offered in this test so that a wrong move on to the next service would show up
        // here.
        QCOMPARE(fake.m_login1.m_log.nTaken, 0);  // nobody else is asked once it is let go
        QCOMPARE(inhibitor.HeldBy(), CSleepInhibitor::HOLDER_NONE);
    }

    // Services that never answer: nothing is held and nothing waits for them.
    void silentServicesHoldNothing() {
        CFakeDesktop fake(m_session->Connection(), m_system->Connection(),
                          FAKE_PORTAL | FAKE_GNOME | FAKE_POWER_MANAGEMENT);
        fake.SetSilent(true);
        CSleepInhibitor inhibitor(m_session->Connection("app"), m_system->Connection("app"), kReason);
        QElapsedTimer t;
        t.start();
        inhibitor.SetWanted(true);
        inhibitor.SetWanted(false);
        inhibitor.ReleaseNow();
        // The calls must return without waiting for replies: a single blocking D-Bus call with the
        // usual 25 second timeout would go far past these 2 seconds.
        QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(inhibitor.HeldBy(), CSleepInhibitor::HOLDER_NONE);
    }
};

QTEST_MAIN(SleepInhibitorTest)
#include "tst_sleep_inhibitor.moc"
