// The engine's completion step, the installer launch and its log.
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFile>
#include <memory>

#include "engine/DownloadEngine.h"
#include "engine/InstallLog.h"
#include "engine/InstallerCheck.h"
#include "engine/PageNotifications.h"
#include "engine/SaveFolder.h"
#include "engine/TextConversions.h"
#include "platform/HeldFile.h"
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
    SetProgress(100);  // also when every file was there already

    if (m_bNotifySuccess) {
        Notify(kSuccessPagePath);
        m_bNotifySuccess = FALSE;
    }
    // The question is asked once per run, however many polls follow while it is open.
    if (!Go(ETransition::Completed)) return;
    PauseSession();  // the finished payload is no longer shared
    m_nDownloadState = DS_COMPLETE;
    Q_EMIT downloadCompleted();
    Ask(QUESTION_INSTALL, QStringLiteral("下载已经完成，是否立即安装？"));
}

void CDownloadEngine::AnswerInstall(bool bYes) {
    if (!bYes) {
        SetStartFace(FACE_INSTALL);
        return;
    }
    // Launched by the answer itself: a Start queued for later would be ignored
    // while another question is open.
    if (m_nDownloadState == DS_COMPLETE && !m_bInstalling) LaunchInstaller();
}

void CDownloadEngine::LaunchInstaller() {
    EndWithSlash(m_strSavePath);
    const QString path = m_strSavePath + QString::fromLatin1(kSetupFileName);
    // Downloaded code is run only when it is exactly what the metainfo describes,
    // and it is held from its check until the desktop has started it, so that
    // nobody who may write the folder can put another file in its place meanwhile.
    auto pSetup = std::make_shared<CHeldFile>(path);
    if (m_vecTorrents.empty() || !FileMatchesTorrent(*pSetup, *m_vecTorrents.back()) ||
        !pSetup->Unchanged()) {
        pSetup->Close();  // the repair writes it
        RepairInstaller(path);
        Ask(QUESTION_NOTICE, QStringLiteral("安装程序校验失败，正在重新下载，完成后将再次提示安装。"));
        return;
    }
    m_bInstalling = TRUE;
    WriteLog("====> Install command: ");
    WriteLog(WideToAnsi(path));
    // Only a launch the desktop took closes the window.
    LaunchWithDesktop(path, this, [this, pSetup](bool bStarted) {
        pSetup->Close();
        OnInstallerStarted(bStarted);
    });
}

void CDownloadEngine::OnInstallerStarted(bool bStarted) {
    if (bStarted) {
        Q_EMIT installerLaunched();
        return;
    }
    // The user can try again with the install face, or run it by hand.
    m_bInstalling = FALSE;
    SetStartFace(FACE_INSTALL);
    Ask(QUESTION_NOTICE, QStringLiteral("无法启动安装程序：%1\n保存路径：%2\n"
                                        "请确认系统能够运行该程序后点击“安装”重试，"
                                        "或打开保存路径手动运行。")
                             .arg(QString::fromLatin1(kSetupFileName), m_strSavePath));
}

// The setup program on disk is not the one described: check the last torrent's
// data again and fetch what is wrong, then offer to install once more.
void CDownloadEngine::RepairInstaller(const QString& strPath) {
    QFile file(strPath);
    const qint64 nSize = m_vecTorrents.empty() ? 0 : m_vecTorrents.back()->total_size();
    if (file.exists() && file.size() > nSize) file.resize(nSize);  // a check does not shorten it
    if (!Go(ETransition::Repair)) return;
    m_bFirstProgress = TRUE;
    m_bPaused = FALSE;
    m_nDownloadState = DS_DOWNLOADING;
    ResumeSession();
    // Answered by torrent_checked_alert (Rechecked); until then the finished
    // status the session may still report is the damaged file's, and its record
    // no longer stands for the file.
    const lt::torrent_handle setup = m_vecHandles.empty() ? lt::torrent_handle() : m_vecHandles.back();
    if (setup.is_valid()) CheckAgain(setup);
    else Go(ETransition::Rechecked);
    SetStartFace(FACE_PAUSE);
}
