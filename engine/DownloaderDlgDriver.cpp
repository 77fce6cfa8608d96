// Engine side of CDownloaderDlg: the Start button, pause and continue, and the
// monitor thread that polls the active torrent and writes the status texts.
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include "app/DownloaderDlg.h"
#include "app/PageNotifications.h"
#include "engine/MonitorTexts.h"
#include "platform/ModalQuestions.h"

namespace {
// Milliseconds between two polls, and so also the pace of the status texts and the install dots.
constexpr unsigned kPollIntervalMs = 1200;
}

// One button whose meaning follows m_nDownloadState: DS_IDLE starts the download, DS_CHECKING
// ignores the click, and the other states go to PauseResumeOrInstall.
void CDownloaderDlg::OnBnClickedStart() {
    if (m_bInstalling) return;
    if (m_nDownloadState == DS_IDLE) {
        if (!m_bSavePathReady) {
            ChooseSavePath();
            // Without a confirmed folder the state stays DS_IDLE, so the next click runs the
            // folder procedure again.
            if (!m_bSavePathReady) return;
        }
        OpenUrl(PublisherUrl(kStartPagePath));
        // The first torrent is added before the thread exists, because the thread begins by
        // resuming the active handle.
        StartNextTorrent();
        try {
            // Set before the thread starts: the thread clears it when it ends, and setting it
            // afterwards could overwrite that.
            m_bMonitorRunning = true;
            m_hMonitorThread = std::thread(&CDownloaderDlg::MonitorThreadProc, this);
        } catch (const std::system_error&) {
            // std::thread throws when no thread can be created, so nothing else would clear the
            // flag.
            m_bMonitorRunning = false;
            AppMessageBox(QStringLiteral("创建线程失败, 请重新启动下载器!"));
            close();
            return;
        }
        SetDlgItemText(IDC_STATIC_TIP, QStringLiteral("启动成功"));
        InvalidateControl(IDC_STATIC_TIP);
        m_nDownloadState = DS_DOWNLOADING;
        SetStartFace(IDB_BTN_PAUSE);
        InvalidateControl(IDC_BTN_START);
        return;
    }
    if (m_nDownloadState != DS_CHECKING) PauseResumeOrInstall();
}

// Pauses or resumes the whole session, not one torrent. The session's own state decides the
// direction; m_bPaused carries the result to the monitor's status text.
void CDownloaderDlg::PauseResumeOrInstall() {
    switch (m_nDownloadState) {
        case DS_DOWNLOADING:
            if (m_session->is_paused()) {
                m_session->resume();
                SetStartFace(IDB_BTN_PAUSE);
                m_bPaused = false;
            } else {
                m_session->pause();
                SetStartFace(IDB_BTN_CONTINUE);
                m_bPaused = true;
            }
            InvalidateControl(IDC_BTN_START);
            break;
        case DS_COMPLETE: LaunchInstaller(); break;
        default: break;
    }
}

// Each poll takes one status snapshot, shows it and, once the active torrent is complete, adds the
// next one or runs the completion step. The loop does not end with the download, which is why
// OnDownloadComplete is called repeatedly.
unsigned CDownloaderDlg::MonitorThreadProc(CDownloaderDlg* pDlg) {
    CDownloaderDlg& dlg = *pDlg;
    {
        const lt::torrent_handle h = dlg.ActiveTorrentHandle();
        // StartNextTorrent adds torrents paused and auto-managed; this resumes the first, while
        // later ones are left to the library's queue.
        if (h.is_valid()) h.resume();
    }
    CDownloadDetail detail;
    while (!dlg.m_bStopMonitor && !dlg.m_stopEvent.Wait(kPollIntervalMs)) {
        // The handle is fetched anew at each poll because StartNextTorrent replaces it.
        const lt::torrent_status st = dlg.ActiveTorrentHandle().status();
        if (st.state == lt::torrent_status::checking_files) {
            dlg.SetControlText(IDC_STATIC_TIP,
                               CheckingDetailText(dlg.m_pActiveTorrent->name(), st.progress));
            dlg.SetControlText(IDC_STATIC_STATUS, QStringLiteral("下载状态：校验中"));
            dlg.InvalidateControl(IDC_STATIC_TIP);
            dlg.InvalidateControl(IDC_STATIC_STATUS);
            dlg.m_nDownloadState = DS_CHECKING;
        } else if (st.state == lt::torrent_status::downloading) {
            // Torrents before the active one are complete.
            double dDone = static_cast<double>(st.total_wanted_done);
            // m_nNextTorrent is one past the active index: at 3 the active torrent is index 2, and
            // the sizes of 0 and 1 are added.
            for (int i = 0; i < dlg.m_nNextTorrent - 1; ++i)
                dDone += static_cast<double>(dlg.m_vecTorrents[i]->total_size());
            detail.Update(dDone, dlg.m_dTotalSize, st.download_payload_rate, dlg.m_strTotalSize);
            dlg.SetControlText(IDC_STATIC_TIP, detail.Text());
            dlg.SetProgressPos(detail.Percent());
            dlg.SetControlText(IDC_STATIC_STATUS, dlg.m_bPaused
                                                      ? QStringLiteral("下载状态：暂停中")
                                                      : QStringLiteral("下载状态：下载中"));
            dlg.InvalidateControl(IDC_STATIC_TIP);
            dlg.InvalidateControl(IDC_STATIC_STATUS);
            dlg.InvalidateControl(IDC_PROGRESS);
            if (dlg.m_bFirstProgress) {
                dlg.m_bFirstProgress = false;
                dlg.m_nDownloadState = DS_DOWNLOADING;
            }
        }
        if (st.progress == 1.0f && st.state == lt::torrent_status::seeding) {
            // With two torrents, m_nNextTorrent is 1 while the first is active, so 1 < 2 adds the
            // second; then 2 < 2 fails and the completion step runs.
            if (dlg.m_nNextTorrent < static_cast<int>(dlg.m_vecTorrents.size()))
                dlg.StartNextTorrent();
            else
                dlg.OnDownloadComplete();
        }
    }
    dlg.m_bMonitorRunning = false;
    return 0;
}
