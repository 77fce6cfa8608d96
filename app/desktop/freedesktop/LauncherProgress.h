#pragma once
#include <QDBusConnection>
#include <QObject>

// The download's progress on the dock or taskbar entry of the program's desktop
// entry: the com.canonical.Unity.LauncherEntry Update signal that docks and
// taskbars (Ubuntu's dock, Plasma's task manager, Plank, ...) listen for. A
// signal needs no one to hear it: without such a dock nothing happens.
class CLauncherProgress : public QObject {
    Q_OBJECT
public:
    explicit CLauncherProgress(const QDBusConnection& sessionBus, QObject* pParent = nullptr);

    // Shows nPercent (0..100); the same value again sends nothing.
    void SetProgress(int nPercent);
    // Takes the progress off the entry.
    void Clear();

private:
    void SendUpdate(const QVariantMap& properties);

    QDBusConnection m_bus;
    int m_nShown = -1;  // the percentage on the entry, -1: none
};
