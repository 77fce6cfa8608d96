#pragma once
// Test-made desktop services, each recording what it was asked: the portal's
// Inhibit, GNOME's session manager, the freedesktop power management service,
// logind (descriptor-based, on the "system" bus), a notification server, and a
// listener for dock progress. Each can also stay silent (never answer) or, for
// the portal, refuse through its Response signal as a portal does when its
// backend fails.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <memory>

// What every inhibitor fake records.
struct InhibitLog {
    int nTaken = 0;     // granted
    int nReleased = 0;  // let go explicitly (release call, or the descriptor closed)
    int nHeld() const { return nTaken - nReleased; }
    QString strWho, strReason;
    uint nFlags = 0;
};

class CFakePortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    explicit CFakePortalRequest(InhibitLog* pLog) : m_pLog(pLog) {}
    bool m_bOpen = true;
public Q_SLOTS:
    void Close() {
        if (!m_bOpen) return;
        m_bOpen = false;
        ++m_pLog->nReleased;
    }

private:
    InhibitLog* m_pLog;
};

class CFakePortalInhibit : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
public:
    explicit CFakePortalInhibit(QDBusConnection bus) : m_bus(bus) {}
    ~CFakePortalInhibit() override {
        for (const auto& [path, request] : m_requests) m_bus.unregisterObject(path);
    }
    InhibitLog m_log;
    bool m_bRefuse = false;
    bool m_bSilent = false;
public Q_SLOTS:
    QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options);

private:
    QDBusConnection m_bus;
    std::map<QString, std::unique_ptr<CFakePortalRequest>> m_requests;
};

class CFakeGnomeSession : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    InhibitLog m_log;
    bool m_bSilent = false;
public Q_SLOTS:
    uint Inhibit(const QString& appId, uint xid, const QString& reason, uint flags);
    void Uninhibit(uint cookie);

private:
    QSet<uint> m_cookies;
    uint m_nNext = 41;
};

class CFakePowerManagement : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PowerManagement.Inhibit")
public:
    InhibitLog m_log;
    bool m_bSilent = false;
public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason);
    void UnInhibit(uint cookie);

private:
    QSet<uint> m_cookies;
    uint m_nNext = 7;
};

// As logind: the lock is the write end of a pipe handed to the caller; it is
// released when every copy of it is closed, which the read end sees.
class CFakeLogin1 : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    InhibitLog m_log;
    QString m_strWhat, m_strMode;
    ~CFakeLogin1() override;
public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    std::vector<std::unique_ptr<QSocketNotifier>> m_locks;
};

struct Notification {
    QString strApp, strIcon, strSummary, strBody;
    uint nReplaces = 0;
    QStringList actions;
    QVariantMap hints;
    uint nId = 0;
};

class CFakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit CFakeNotifications(QDBusConnection bus) : m_bus(bus) {}
    QList<Notification> m_shown;
    QList<uint> m_closed;
    // The user clicks the notification: its default action.
    void InvokeDefault(uint nId);
public Q_SLOTS:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities() { return {"actions", "body"}; }

private:
    QDBusConnection m_bus;
    uint m_nNext = 100;
};

// Hears every dock progress update on the bus.
class CLauncherListener : public QObject {
    Q_OBJECT
public:
    struct Update {
        QString strApp;
        double dProgress = -1;
        bool bVisible = false;
    };
    explicit CLauncherListener(QDBusConnection bus);
    QList<Update> m_updates;
public Q_SLOTS:
    void OnUpdate(const QString& app, const QVariantMap& properties);
};

// Which services the fake desktop offers.
enum FakeService {
    FAKE_PORTAL = 1,
    FAKE_GNOME = 2,
    FAKE_POWER_MANAGEMENT = 4,
    FAKE_LOGIN1 = 8,
    FAKE_NOTIFICATIONS = 16,
};

// All of them on one session bus and one system bus; only those asked for take
// their names.
class CFakeDesktop {
public:
    CFakeDesktop(QDBusConnection session, QDBusConnection system, int nServices);
    ~CFakeDesktop();
    void SetSilent(bool bSilent);

    CFakePortalInhibit m_portal;
    CFakeGnomeSession m_gnome;
    CFakePowerManagement m_powerManagement;
    CFakeLogin1 m_login1;
    CFakeNotifications m_notifications;
    CLauncherListener m_launcher;
    // Explicit releases plus those still held, over every inhibitor.
    int Held() const;
    int Taken() const;

private:
    QDBusConnection m_session, m_system;
    int m_nServices;
};
