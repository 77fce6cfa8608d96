#pragma once
#include <QObject>
#include <memory>

#include "engine/DownloadEngine.h"

class CDesktopParts;
class QWidget;

// The desktop's services, fed by the engine's signals: the computer kept awake
// while the download runs (not paused, not complete, not stopped by an error), a
// notification when a question waits while the window is away, and the progress
// on the taskbar or dock. Made before the window, so that it hears of a question
// before the window opens its box; the window is attached once it exists.
// Whatever is held is let go when the process ends.
class CDesktopServices : public QObject {
    Q_OBJECT
public:
    explicit CDesktopServices(CDownloadEngine& engine, QObject* pParent = nullptr);
    ~CDesktopServices() override;

    void AttachWindow(QWidget* pWindow);

private:
    void OnStartFaceChanged(CDownloadEngine::StartFace face);
    void OnDownloadCompleted();
    void OnProgressChanged(int nPercent);
    void OnQuestionNeeded(CDownloadEngine::Question question, const QString& strText);

    std::unique_ptr<CDesktopParts> m_pParts;
    bool m_bComplete = false;  // all files are there
    int m_nExitStep = 0;
};
