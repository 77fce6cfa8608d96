/*
 * Answers D-Bus calls in place of the desktop's own services and records them for a test to check.
 * A granted inhibit raises nTaken in that service's log and its release raises nReleased, so what
 * is held is the difference. The CFakeDesktop constructor puts the chosen objects on the buses;
 * from then on calls arrive as slots through the event loop, which a test must keep running while
 * it waits.
 */
#include "tests/desktop/FakeDesktop.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusMessage>
#include <QTimer>

QDBusObjectPath CFakePortalInhibit::Inhibit(const QString&, uint flags, const QVariantMap& options) {
    if (m_bSilent) {
        // A delayed reply makes QtDBus drop the returned value, so the caller gets no answer, and
        // the log stays untouched.
        setDelayedReply(true);
        return {};
    }
    QString sender = message().service();
    // The path follows from the caller's unique name: ":1.42" with token "abc" ends in "1_42/abc",
    // so a caller can work it out before the reply.
    sender.remove(0, 1).replace('.', '_');
    const QString token = options.value("handle_token", "t").toString();
    const QString path = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    m_log.nFlags = flags;
    m_log.strReason = options.value("reason").toString();
    if (m_bRefuse) {
        // As a portal whose backend failed: the request answers 2 and goes away.
        QTimer::singleShot(0, this, [this, path] {
            // Sent from a zero timer, so the reply carrying the path goes out before this signal.
            // A refusal leaves nTaken alone and so never counts as held.
            QDBusMessage response = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
            response << uint(2) << QVariantMap();
            m_bus.send(response);
        });
        return QDBusObjectPath(path);
    }
    auto request = std::make_unique<CFakePortalRequest>(&m_log);
    m_bus.registerObject(path, request.get(), QDBusConnection::ExportAllSlots);
    m_requests[path] = std::move(request);
    ++m_log.nTaken;
    return QDBusObjectPath(path);
}

uint CFakeGnomeSession::Inhibit(const QString& appId, uint, const QString& reason, uint flags) {
    if (m_bSilent) {
        setDelayedReply(true);
        return 0;
    }
    m_log.strWho = appId;
    m_log.strReason = reason;
    m_log.nFlags = flags;
    ++m_log.nTaken;
    // Counting starts from 41, so the first cookie is 42.
    m_cookies.insert(++m_nNext);
    return m_nNext;
}

void CFakeGnomeSession::Uninhibit(uint cookie) {
    // remove() is true only for a cookie still in the set, so a repeated or unknown one is not
    // counted and nHeld() cannot go below zero.
    if (m_cookies.remove(cookie)) ++m_log.nReleased;
}

uint CFakePowerManagement::Inhibit(const QString& application, const QString& reason) {
    if (m_bSilent) {
        setDelayedReply(true);
        return 0;
    }
    m_log.strWho = application;
    m_log.strReason = reason;
    ++m_log.nTaken;
    m_cookies.insert(++m_nNext);
    return m_nNext;
}

void CFakePowerManagement::UnInhibit(uint cookie) {
    if (m_cookies.remove(cookie)) ++m_log.nReleased;
}

CFakeLogin1::~CFakeLogin1() {
    // QSocketNotifier does not own its descriptor, so the read ends are closed here.
    for (auto& lock : m_locks) close(int(lock->socket()));
}

QDBusUnixFileDescriptor CFakeLogin1::Inhibit(const QString& what, const QString& who, const QString& why,
                                             const QString& mode) {
    int fds[2];
    // O_CLOEXEC keeps programs started by the test from inheriting the write end, which would hold
    // the lock open.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return {};
    m_strWhat = what;
    m_strMode = mode;
    m_log.strWho = who;
    m_log.strReason = why;
    ++m_log.nTaken;
    auto lock = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    connect(lock.get(), &QSocketNotifier::activated, this, [this, n = lock.get()] {
        char c;
        if (read(int(n->socket()), &c, 1) == 0) {  // every writer is closed
            // A pipe at its end stays readable, so an enabled notifier would fire again and count
            // the same release repeatedly.
            n->setEnabled(false);
            ++m_log.nReleased;
        }
    });
    m_locks.push_back(std::move(lock));
    QDBusUnixFileDescriptor fd(fds[1]);  // a copy goes to the caller
    // While this original stayed open the pipe would still have a writer, and the release would
    // never be seen.
    close(fds[1]);
    return fd;
}

uint CFakeNotifications::Notify(const QString& app, uint replaces, const QString& icon,
                                const QString& summary, const QString& body, const QStringList& actions,
                                const QVariantMap& hints, int) {
    // A replacement keeps the given id without advancing the counter, yet is appended too, so
    // m_shown counts calls.
    Notification n{app, icon, summary, body, replaces, actions, hints, replaces ? replaces : ++m_nNext};
    m_shown << n;
    return n.nId;
}

void CFakeNotifications::CloseNotification(uint id) { m_closed << id; }

void CFakeNotifications::InvokeDefault(uint nId) {
    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "ActionInvoked");
    signal << nId << QString("default");
    m_bus.send(signal);
}

CLauncherListener::CLauncherListener(QDBusConnection bus) {
    // Empty service and path match every sender and object path.
    bus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update", this,
                SLOT(OnUpdate(QString, QVariantMap)));
}

void CLauncherListener::OnUpdate(const QString& app, const QVariantMap& properties) {
    m_updates << Update{app, properties.value("progress", -1.0).toDouble(),
                        properties.value("progress-visible").toBool()};
}

CFakeDesktop::CFakeDesktop(QDBusConnection session, QDBusConnection system, int nServices)
    : m_portal(session), m_notifications(session), m_launcher(session), m_session(session),
      m_system(system), m_nServices(nServices) {
    auto offer = [](QDBusConnection& bus, const QString& service, const QString& path, QObject* object) {
        // The object comes before the name, so whoever sees the name can already call it.
        bus.registerObject(path, object, QDBusConnection::ExportAllSlots);
        bus.registerService(service);
    };
    if (nServices & FAKE_PORTAL)
        offer(m_session, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", &m_portal);
    if (nServices & FAKE_GNOME)
        offer(m_session, "org.gnome.SessionManager", "/org/gnome/SessionManager", &m_gnome);
    if (nServices & FAKE_POWER_MANAGEMENT)
        offer(m_session, "org.freedesktop.PowerManagement", "/org/freedesktop/PowerManagement/Inhibit",
              &m_powerManagement);
    if (nServices & FAKE_LOGIN1) offer(m_system, "org.freedesktop.login1", "/org/freedesktop/login1", &m_login1);
    if (nServices & FAKE_NOTIFICATIONS)
        offer(m_session, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", &m_notifications);
}

CFakeDesktop::~CFakeDesktop() {
    // The connections can outlive this object, so the names are freed for the next fake on the
    // same bus.
    for (const char* name : {"org.freedesktop.portal.Desktop", "org.gnome.SessionManager",
                             "org.freedesktop.PowerManagement", "org.freedesktop.Notifications"})
        m_session.unregisterService(name);
    m_system.unregisterService("org.freedesktop.login1");
    for (const char* path : {"/org/freedesktop/portal/desktop", "/org/gnome/SessionManager",
                             "/org/freedesktop/PowerManagement/Inhibit", "/org/freedesktop/Notifications"})
        m_session.unregisterObject(path);
    m_system.unregisterObject("/org/freedesktop/login1");
}

void CFakeDesktop::SetSilent(bool bSilent) {
    // m_login1 and m_notifications have no such switch and keep answering.
    m_portal.m_bSilent = m_gnome.m_bSilent = m_powerManagement.m_bSilent = bSilent;
}

int CFakeDesktop::Held() const {
    return m_portal.m_log.nHeld() + m_gnome.m_log.nHeld() + m_powerManagement.m_log.nHeld() +
           m_login1.m_log.nHeld();
}

int CFakeDesktop::Taken() const {
    // Releases do not lower this: take, release, take again gives 2 here and 1 from Held().
    return m_portal.m_log.nTaken + m_gnome.m_log.nTaken + m_powerManagement.m_log.nTaken +
           m_login1.m_log.nTaken;
}
