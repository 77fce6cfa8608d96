#pragma once
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

// Keeps the computer from going to sleep while it is wanted, through what the
// desktop offers over D-Bus, tried in this order until one takes it: the XDG
// desktop portal, GNOME's session manager, the freedesktop power management
// service, and logind on the system bus (which hands out a descriptor that
// holds the lock until it is closed). With none of them there is no inhibitor,
// and nothing is reported. Every call is asynchronous.
class CSleepInhibitor : public QObject {
    Q_OBJECT
public:
    enum Holder { HOLDER_NONE, HOLDER_PORTAL, HOLDER_GNOME, HOLDER_POWER_MANAGEMENT, HOLDER_LOGIN1 };
    Q_ENUM(Holder)

    CSleepInhibitor(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                    const QString& strReason, QObject* pParent = nullptr);
    ~CSleepInhibitor() override;

    // Takes the inhibitor (true) or lets it go (false).
    void SetWanted(bool bWanted);
    // Lets go at once and waits (briefly) until the release has left the process:
    // for the moment the process ends.
    void ReleaseNow();

    Holder HeldBy() const { return m_holder; }
    // A service has been asked and has not answered yet.
    bool IsTrying() const { return m_bTrying; }

Q_SIGNALS:
    void heldChanged(CSleepInhibitor::Holder holder);

private Q_SLOTS:
    void OnPortalResponse(uint nResponse, const QVariantMap& results);

private:
    void TryFrom(Holder holder);
    void OnTaken(Holder holder);
    void Release();
    void SetHolder(Holder holder);
    QString PortalRequestPath(const QString& strToken) const;

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    QString m_strReason;
    bool m_bWanted = false;
    bool m_bTrying = false;  // a service has been asked and has not answered yet
    Holder m_holder = HOLDER_NONE;
    QString m_strPortalRequest;        // the portal's request object while held
    uint m_nCookie = 0;                // the session manager's cookie while held
    QDBusUnixFileDescriptor m_lockFd;  // logind's lock while held
    int m_nTokens = 0;
};
