#pragma once
#include <QObject>

#include "engine/DownloadEngine.h"

class CDesktopNotifier;
class CLauncherProgress;
class CSleepInhibitor;
class QWidget;

// The desktop's services, fed by the engine's signals: the sleep inhibitor while
// the download runs (not paused, not complete, not stopped by an error), a
// notification when a question waits while the window is away, and the progress
// on the dock. Made before the window, so that it hears of a question before the
// window opens its box; the window is attached once it exists. Whatever is held
// is let go when the process ends.
class CDesktopServices : public QObject {
    Q_OBJECT
public:
    explicit CDesktopServices(CDownloadEngine& engine, QObject* pParent = nullptr);
    ~CDesktopServices() override;

    void AttachWindow(QWidget* pWindow);

    CSleepInhibitor& Inhibitor() { return *m_pInhibitor; }
    CDesktopNotifier& Notifier() { return *m_pNotifier; }

private:
    void OnStartFaceChanged(CDownloadEngine::StartFace face);
    void OnDownloadCompleted();
    void OnProgressChanged(int nPercent);
    void OnQuestionNeeded(CDownloadEngine::Question question, const QString& strText);
    void LetGo();

    CSleepInhibitor* m_pInhibitor;
    CDesktopNotifier* m_pNotifier;
    CLauncherProgress* m_pLauncher;
    bool m_bRunning = false;   // downloading, not paused
    bool m_bComplete = false;  // all files are there
    int m_nExitStep = 0;
};
