#include "app/desktop/DesktopServices.h"

#include <QDBusConnection>

#include "app/desktop/DesktopNotifier.h"
#include "app/desktop/LauncherProgress.h"
#include "app/desktop/SleepInhibitor.h"
#include "platform/Process.h"

namespace {

// The notification's title for each question; its text is the question's first line.
QString SummaryOf(CDownloadEngine::Question question) {
    switch (question) {
        case CDownloadEngine::QUESTION_CONTINUE_LAST_PATH: return QStringLiteral("请确认保存路径");
        case CDownloadEngine::QUESTION_BROWSE_FOLDER: return QStringLiteral("请设置保存路径");
        case CDownloadEngine::QUESTION_INSTALL: return QStringLiteral("下载完成");
        case CDownloadEngine::QUESTION_NOTICE: return QStringLiteral("下载器提示");
        case CDownloadEngine::QUESTION_TORRENT_ERROR: return QStringLiteral("下载出错");
    }
    return QString();
}

}  // namespace

CDesktopServices::CDesktopServices(CDownloadEngine& engine, QObject* pParent)
    : QObject(pParent),
      m_pInhibitor(new CSleepInhibitor(QDBusConnection::sessionBus(), QDBusConnection::systemBus(),
                                       QStringLiteral("正在下载游戏安装文件"), this)),
      m_pNotifier(new CDesktopNotifier(QDBusConnection::sessionBus(), this)),
      m_pLauncher(new CLauncherProgress(QDBusConnection::sessionBus(), this)) {
    connect(&engine, &CDownloadEngine::startFaceChanged, this, &CDesktopServices::OnStartFaceChanged);
    connect(&engine, &CDownloadEngine::downloadCompleted, this, &CDesktopServices::OnDownloadCompleted);
    connect(&engine, &CDownloadEngine::progressChanged, this, &CDesktopServices::OnProgressChanged);
    connect(&engine, &CDownloadEngine::questionNeeded, this, &CDesktopServices::OnQuestionNeeded);
    // Every exit of the program ends the process without unwinding.
    m_nExitStep = AddExitStep([this] { LetGo(); });
}

CDesktopServices::~CDesktopServices() {
    RemoveExitStep(m_nExitStep);
    LetGo();
}

void CDesktopServices::AttachWindow(QWidget* pWindow) { m_pNotifier->SetWindow(pWindow); }

// The Start button pauses exactly while the download runs; the other faces are
// shown while nothing runs (not started, paused by the user or by an error,
// complete).
void CDesktopServices::OnStartFaceChanged(CDownloadEngine::StartFace face) {
    m_bRunning = face == CDownloadEngine::FACE_PAUSE;
    if (m_bRunning) m_bComplete = false;  // a damaged setup program is fetched again
    m_pInhibitor->SetWanted(m_bRunning);
}

void CDesktopServices::OnDownloadCompleted() {
    m_bRunning = false;
    m_bComplete = true;
    m_pInhibitor->SetWanted(false);
    m_pLauncher->Clear();
}

void CDesktopServices::OnProgressChanged(int nPercent) {
    if (!m_bComplete) m_pLauncher->SetProgress(nPercent);
}

void CDesktopServices::OnQuestionNeeded(CDownloadEngine::Question question, const QString& strText) {
    m_pNotifier->NotifyIfAway(SummaryOf(question), strText);
}

void CDesktopServices::LetGo() {
    m_pLauncher->Clear();
    m_pInhibitor->ReleaseNow();  // also waits until both have left the process
}
