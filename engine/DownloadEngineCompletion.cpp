// The engine's completion step, the installer launch and its log.
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include "engine/DownloadEngine.h"
#include "engine/InstallLog.h"
#include "engine/InstallerCheck.h"
#include "engine/PageNotifications.h"
#include "engine/SaveFolder.h"
#include "engine/TextConversions.h"
#include "platform/Shell.h"

namespace {
constexpr char kSetupFileName[] = "ZQ3_Full_Setup.exe";
}  // namespace

// Runs on every poll once the last torrent is complete.
void CDownloadEngine::OnDownloadComplete() {
    if (m_bInstalling) {
        SetTipText(QStringLiteral("客户端安装中") + QString(m_nInstallDots, QLatin1Char('.')));
        m_nInstallDots = (m_nInstallDots + 1) % 10;
        return;
    }
    SetStatusText(QStringLiteral("下载状态：下载完成"));
    SetTipText(QStringLiteral("下载完成，保存路径：") + m_strSavePath);

    if (m_bNotifySuccess) {
        OpenUrl(PublisherUrl(kSuccessPagePath), this);
        m_bNotifySuccess = FALSE;
    }
    if (m_bInstallOffered) return;
    // The question is asked once per run, however many polls follow while it is open.
    m_bInstallOffered = true;
    if (!m_bSessionPaused) PauseSession();  // the finished payload is no longer shared
    m_nDownloadState = DS_COMPLETE;
    Q_EMIT downloadCompleted();
    Ask(QUESTION_INSTALL, QStringLiteral("下载已经完成，是否立即安装？"));
}

void CDownloadEngine::AnswerInstall(bool bYes) {
    if (bYes) {
        // As a click of Start would: from the event loop.
        QMetaObject::invokeMethod(this, &CDownloadEngine::Start, Qt::QueuedConnection);
    } else {
        SetStartFace(FACE_INSTALL);
    }
}

void CDownloadEngine::LaunchInstaller() {
    EndWithSlash(m_strSavePath);
    const QString path = m_strSavePath + QString::fromLatin1(kSetupFileName);
    // Downloaded code is run only when it is exactly what the metainfo describes.
    if (m_vecTorrents.empty() || !FileMatchesTorrent(path, *m_vecTorrents.back())) {
        Ask(QUESTION_NOTICE, QStringLiteral("安装程序校验失败，请重新下载！"));
        return;
    }
    m_bInstalling = TRUE;
    WriteLog("====> Install command: ");
    WriteLog(WideToAnsi(path));
    ShellOpen(path);
    Q_EMIT installerLaunched();
}
