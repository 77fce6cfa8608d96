#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// Tells the user that the program needs them while its window is minimised or
// not in front: a desktop notification (org.freedesktop.Notifications) with the
// program's name and icon, whose default action brings the window forward, and
// the window's urgency hint. Nothing while the window is in front. Without a
// notification server only the urgency hint remains.
class CDesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit CDesktopNotifier(const QDBusConnection& sessionBus, QObject* pParent = nullptr);

    void SetWindow(QWidget* pWindow) { m_pWindow = pWindow; }
    // The window is minimised, or none of the program's windows is active.
    bool IsAway() const;
    // Notifies when away; returns whether it did. A newer notification replaces
    // the one still shown.
    bool NotifyIfAway(const QString& strSummary, const QString& strBody);

Q_SIGNALS:
    void notified(uint nId);  // the server has shown it (its id)

private Q_SLOTS:
    void OnActionInvoked(uint nId, const QString& strAction);
    void OnNotificationClosed(uint nId, uint nReason);

private:
    void BringWindowForward();
    void CloseShown();

    QDBusConnection m_bus;
    QPointer<QWidget> m_pWindow;
    uint m_nShownId = 0;  // ours, still on screen
};
