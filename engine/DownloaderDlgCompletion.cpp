// Engine side of CDownloaderDlg: the completion step, the installer launch and
// its log.
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <atomic>

#include "app/DownloaderDlg.h"
#include "app/PageNotifications.h"
#include "engine/InstallLog.h"
#include "engine/InstallerCheck.h"
#include "engine/TextConversions.h"
#include "platform/GuiThread.h"
#include "platform/ModalQuestions.h"
#include "platform/Shell.h"

namespace {
constexpr char kSetupFileName[] = "ZQ3_Full_Setup.exe";
}  // namespace

// The completion pause and the install question happen once per process.
std::atomic<bool> g_bInstallOffered{false};

// Runs on the monitor thread at each poll that finds the last torrent seeding, so it is entered
// again and again; m_bNotifySuccess and g_bInstallOffered keep the success page and the question
// from repeating.
void CDownloaderDlg::OnDownloadComplete() {
    if (m_bInstalling) {
        QString text = QStringLiteral("客户端安装中") + QString(m_nInstallDots, QChar('.'));
        // One step per poll: the tip shows 0 to 9 dots, and after 9 the count wraps to 0.
        m_nInstallDots = (m_nInstallDots + 1) % 10;
        SetControlText(IDC_STATIC_TIP, text);
        InvalidateControl(IDC_STATIC_TIP);
        return;
    }
    SetControlText(IDC_STATIC_STATUS, QStringLiteral("下载状态：下载完成"));
    SetControlText(IDC_STATIC_TIP, QStringLiteral("下载完成，保存路径：") + m_strSavePath);
    InvalidateControl(IDC_STATIC_TIP);
    InvalidateControl(IDC_STATIC_STATUS);
    InvalidateControl(IDC_PROGRESS);

    if (m_bNotifySuccess) {
        OpenUrl(PublisherUrl(kSuccessPagePath));
        m_bNotifySuccess = false;
    }
    if (g_bInstallOffered) return;
    if (!m_session->is_paused()) m_session->pause();
    // Must be set before a Yes posts OnBnClickedStart, which reaches LaunchInstaller only in this
    // state.
    m_nDownloadState = DS_COMPLETE;
    int nAnswer = IDNO;
    SendToGuiThread([&] {
        nAnswer = ShowMessageBox(this, QStringLiteral("下载已经完成，是否立即安装？"),
                                 QStringLiteral("安装提示"), MB_YESNO | MB_ICONQUESTION);
    });
    if (nAnswer == IDYES) {
        PostToGuiThread([this] { OnBnClickedStart(); });
    } else {
        PostToGuiThread([this] {
            SetStartFace(IDB_BTN_INSTALL);
            InvalidateControl(IDC_BTN_START);
        });
    }
    g_bInstallOffered = true;
}

// The setup program is checked against the last entry of m_vecTorrents, so the order of the
// payload list matters here.
void CDownloaderDlg::LaunchInstaller() {
    if (!m_strSavePath.endsWith('/')) m_strSavePath += '/';
    const QString path = m_strSavePath + QString::fromLatin1(kSetupFileName);
    // Downloaded code is run only when it is exactly what the metainfo describes.
    if (m_vecTorrents.empty() || !FileMatchesTorrent(path, *m_vecTorrents.back())) {
        // The state stays DS_COMPLETE and m_bInstalling stays false, so another click on Start
        // repeats the check.
        AppMessageBox(QStringLiteral("安装程序校验失败，请重新下载！"));
        return;
    }
    // From here OnBnClickedStart ignores clicks, and OnDownloadComplete only animates the tip.
    m_bInstalling = true;
    WriteLog("====> Install command: ");
    WriteLog(WideToAnsi(path));
    ShellOpen(path);
    close();
}
