#include "app/desktop/DesktopServices.h"

#include "app/desktop/DesktopParts.h"
#include "platform/Process.h"

namespace {

// The notification's title for each question; its text is the question's first line.
QString SummaryOf(CDownloadEngine::Question question) {
    switch (question) {
        case CDownloadEngine::QUESTION_CONTINUE_LAST_PATH:
            return QStringLiteral("请确认保存路径");
        case CDownloadEngine::QUESTION_BROWSE_FOLDER:
            return QStringLiteral("请设置保存路径");
        case CDownloadEngine::QUESTION_INSTALL:
            return QStringLiteral("下载完成");
        case CDownloadEngine::QUESTION_NOTICE:
            return QStringLiteral("下载器提示");
        case CDownloadEngine::QUESTION_TORRENT_ERROR:
            return QStringLiteral("下载出错");
    }
    return QString();
}

}  // namespace

CDesktopServices::CDesktopServices(CDownloadEngine& engine, QObject* pParent)
    : QObject(pParent), m_pParts(std::make_unique<CDesktopParts>(this)) {
    connect(&engine, &CDownloadEngine::startFaceChanged, this,
            &CDesktopServices::OnStartFaceChanged);
    connect(&engine, &CDownloadEngine::downloadCompleted, this,
            &CDesktopServices::OnDownloadCompleted);
    connect(&engine, &CDownloadEngine::progressChanged, this, &CDesktopServices::OnProgressChanged);
    connect(&engine, &CDownloadEngine::questionNeeded, this, &CDesktopServices::OnQuestionNeeded);
    // Every exit of the program ends the process without unwinding.
    m_nExitStep = AddExitStep([this] { m_pParts->LetGoNow(); });
}

CDesktopServices::~CDesktopServices() {
    RemoveExitStep(m_nExitStep);
    m_pParts->LetGoNow();
}

void CDesktopServices::AttachWindow(QWidget* pWindow) { m_pParts->SetWindow(pWindow); }

// The Start button pauses exactly while the download runs; the other faces are
// shown while nothing runs (not started, paused by the user or by an error,
// complete).
void CDesktopServices::OnStartFaceChanged(CDownloadEngine::StartFace face) {
    const bool bRunning = face == CDownloadEngine::FACE_PAUSE;
    if (bRunning) m_bComplete = false;  // a damaged setup program is fetched again
    m_pParts->KeepAwake(bRunning);
}

void CDesktopServices::OnDownloadCompleted() {
    m_bComplete = true;
    m_pParts->KeepAwake(false);
    m_pParts->ClearProgress();
}

void CDesktopServices::OnProgressChanged(int nPercent) {
    if (!m_bComplete) m_pParts->SetProgress(nPercent);
}

void CDesktopServices::OnQuestionNeeded(CDownloadEngine::Question question,
                                        const QString& strText) {
    m_pParts->NotifyIfAway(SummaryOf(question), strText);
}
