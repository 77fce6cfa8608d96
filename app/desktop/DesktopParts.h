#pragma once
#include <QString>
#include <memory>

class QObject;
class QWidget;

// What the desktop itself offers the program, one implementation per system:
// the freedesktop services over D-Bus on Linux (freedesktop/), the shell's own on
// Windows (windows/). A service the desktop lacks is simply absent.
class CDesktopParts {
public:
    explicit CDesktopParts(QObject* pOwner);
    ~CDesktopParts();
    CDesktopParts(const CDesktopParts&) = delete;
    CDesktopParts& operator=(const CDesktopParts&) = delete;

    // The main window, once it exists (questions and progress are about it).
    void SetWindow(QWidget* pWindow);
    // Keeps the computer from sleeping while the download runs.
    void KeepAwake(bool bWanted);
    // Tells the user, while the window is minimised or not in front, that a
    // question waits: a notification, the taskbar entry flashing or urgent.
    void NotifyIfAway(const QString& strSummary, const QString& strBody);
    // The download's progress on the taskbar or dock entry (0..100); Clear takes it off.
    void SetProgress(int nPercent);
    void ClearProgress();
    // For the moment the process ends: lets go of everything at once.
    void LetGoNow();

private:
    struct CImpl;
    std::unique_ptr<CImpl> m_pImpl;
};
