// The engine's download driver: the Start button's actions, pause and continue,
// and the monitor that polls the active torrent and produces the status texts.
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFileInfo>
#include <cerrno>

#include "engine/DownloadEngine.h"
#include "engine/PageNotifications.h"
#include "engine/TextConversions.h"
#include "engine/TorrentErrorText.h"

void CDownloadEngine::Start() {
    if (m_bInstalling || m_nPending != PENDING_NONE) return;
    if (m_phase == EPhase::Choosing || m_phase == EPhase::Starting || IsMoving() ||
        m_phase == EPhase::Exiting)
        return;
    if (m_nDownloadState == DS_IDLE) {
        if (!m_bSavePathReady) {
            Go(ETransition::ChooseFolderFirst);  // the procedure's end starts the download
            ChooseSavePath();
            return;
        }
        BeginDownload();
        return;
    }
    // A check is not interrupted, but one that waits on the user's pause (the
    // torrent joined the paused session) is continued.
    if (m_nDownloadState == DS_CHECKING && m_bPaused) {
        ContinueDownload();
        return;
    }
    if (m_nDownloadState != DS_CHECKING) PauseResumeOrInstall();
}

// The start notification goes first; the first torrent is added once it has
// been answered, has failed or has run out of time. Start is ignored meanwhile.
void CDownloadEngine::BeginDownload() {
    if (!Go(ETransition::Begin)) return;
    Notify(kStartPagePath, [this] { OnStartNotified(); });
}

// The first torrent comes last: when it cannot be added, the download is already
// running and pauses with the question.
void CDownloadEngine::OnStartNotified() {
    if (!Go(ETransition::Started)) return;
    m_monitorTimer.start();
    SetTipText(QStringLiteral("启动成功"));
    m_nDownloadState = DS_DOWNLOADING;
    SetStartFace(FACE_PAUSE);
    StartNextTorrent();
}

// Sends a page notification; IsNotifying holds until it has ended.
void CDownloadEngine::Notify(const char* pszPagePath, std::function<void()> onDone) {
    ++m_nNotifying;
    OpenUrl(PublisherUrl(pszPagePath), this, [this, onDone = std::move(onDone)] {
        --m_nNotifying;
        if (onDone) onDone();
    });
}

void CDownloadEngine::PauseResumeOrInstall() {
    switch (m_nDownloadState) {
        case DS_DOWNLOADING:
            if (IsSessionPaused()) {
                ContinueDownload();
            } else {
                PauseSession();
                SetStartFace(FACE_CONTINUE);
                m_bPaused = TRUE;
            }
            break;
        case DS_COMPLETE: LaunchInstaller(); break;
        default: break;
    }
}

// Continue, as the Start button does it. The session comes last: a torrent that
// still cannot be added pauses it again.
void CDownloadEngine::ContinueDownload() {
    if (m_phase == EPhase::Running || m_phase == EPhase::Held)
        if (const std::optional<QString> strLost = LostFile()) {
            AskAboutTorrentError(lt::error_code(ENOENT, boost::system::generic_category()), *strLost);
            return;
        }
    m_bFilesLost = false;
    m_bPaused = FALSE;
    SetStartFace(FACE_PAUSE);
    ResumeSession();
}

// Once the user has chosen where the download goes on after an error. A complete
// download stays paused: the face offers the install, and nothing is shared.
void CDownloadEngine::ContinueAfterError() {
    if (m_nDownloadState != DS_COMPLETE) ContinueDownload();
}

void CDownloadEngine::PauseSession() { m_session->pause(); }

// Continues the whole session. A torrent stopped by an error is given another go
// (a write error also leaves it only uploading), and a torrent that could not be
// added is tried again.
void CDownloadEngine::ResumeSession() {
    m_lastContinue = lt::clock_type::now();
    // The statuses kept from before name the errors answered now; each torrent's
    // next status says whether it still has one.
    for (lt::torrent_status& st : m_vecStatus) st.errc.clear();
    for (const lt::torrent_handle& h : m_vecFailed) {
        if (std::find(m_vecRecheck.begin(), m_vecRecheck.end(), h) != m_vecRecheck.end()) {
            // Its finished status from before no longer counts (Rechecked ends it).
            if (h == m_torrentHandle) Go(ETransition::Repair);
            m_resume.Recheck(h);
            h.force_recheck();  // clears the error too
        } else {
            h.clear_error();
        }
        h.unset_flags(lt::torrent_flags::upload_mode);
        h.resume();
    }
    m_vecFailed.clear();
    m_vecRecheck.clear();
    m_resume.MayWriteUnfinished();
    m_session->resume();
    if (m_phase == EPhase::Held) StartNextTorrent();
}

void CDownloadEngine::StopMonitor() {
    m_bStopMonitor = true;
    m_monitorTimer.stop();
}

void CDownloadEngine::PrepareExit() {
    if (!Go(ETransition::Exit)) return;
    StopMonitor();
    PauseSession();
    m_resume.BeginExit();
}

void CDownloadEngine::MonitorTick() {
    if (m_bStopMonitor) return;
    // Answered by a state_update_alert with every torrent that changed since the
    // last tick; the others keep their last status.
    m_session->post_torrent_updates(lt::torrent_handle::query_accurate_download_counters);
}

// One poll of the active torrent: the texts, the percentage, and the move to the
// next torrent or to the completion step.
void CDownloadEngine::OnStatus(const lt::torrent_status& st) {
    if (m_bStopMonitor || m_phase == EPhase::Adding || IsMoving()) return;
    if (st.errc) {
        OnTorrentError(st.handle, st.errc, QString(), st.state == lt::torrent_status::checking_files);
    } else if (m_phase == EPhase::Running) {
        if (const std::optional<QString> strLost = LostFile()) {
            m_bFilesLost = true;
            OnTorrentError(st.handle, lt::error_code(ENOENT, boost::system::generic_category()), *strLost);
        }
    }
    if (st.state == lt::torrent_status::checking_files) {
        SetTipText(CheckingDetailText(m_pActiveTorrent->name(), st.progress));
        SetStatusText(QStringLiteral("下载状态：校验中"));
        m_nDownloadState = DS_CHECKING;
    } else if (st.state == lt::torrent_status::downloading) {
        // The other torrents are complete, but for those fetched again.
        double dDone = static_cast<double>(st.total_wanted_done);
        for (int i = 0; i < m_nNextTorrent; ++i)
            if (m_vecTorrents[i]->info_hashes() != st.info_hashes) dDone += HeldBytes(i);
        m_detail.Update(dDone, m_dTotalSize, st.download_payload_rate, m_strTotalSize);
        SetTipText(m_detail.Text());
        SetProgress(m_detail.Percent());
        SetStatusText(m_bPaused ? QStringLiteral("下载状态：暂停中")
                                : QStringLiteral("下载状态：下载中"));
        m_bFirstProgress = FALSE;
        // Whichever torrent checked last, it is downloading now: Start pauses again.
        if (m_nDownloadState == DS_CHECKING) m_nDownloadState = DS_DOWNLOADING;
    }
    if (st.progress == 1.0f && st.state == lt::torrent_status::seeding) AdvanceAfterFinished();
}

// The active torrent is complete. An open question is answered first; a torrent
// that could not be added waits for Continue (Held), one being added for its
// handle (Adding); one stopped by an error waits for Continue too, which checks
// what it has.
void CDownloadEngine::AdvanceAfterFinished() {
    if (m_nPending != PENDING_NONE || IsFromBeforeCheck(m_torrentHandle) || HasFailed(m_torrentHandle))
        return;
    switch (m_phase) {
        case EPhase::Running:
            if (ActivateUnfinished()) break;
            if (m_nNextTorrent < static_cast<int>(m_vecTorrents.size())) {
                StartNextTorrent();
            } else if (Go(ETransition::LastFinished)) {
                // The last piece may still be on its way to the disk when the torrent
                // reports itself finished; the setup program is checked and run from
                // the disk.
                m_resume.FlushAsked(m_torrentHandle);
                m_torrentHandle.flush_cache();  // answered by cache_flushed_alert
            }
            break;
        case EPhase::OnDisk:
        case EPhase::Complete: OnDownloadComplete(); break;
        default: break;
    }
}

void CDownloadEngine::OnCacheFlushed(const lt::torrent_handle& h) {
    if (h != m_torrentHandle || !Go(ETransition::Flushed)) return;
    if (!m_bStopMonitor) AdvanceAfterFinished();
}

bool CDownloadEngine::HasFailed(const lt::torrent_handle& h) const {
    return std::find(m_vecFailed.begin(), m_vecFailed.end(), h) != m_vecFailed.end();
}

// An error stops the active torrent (the library pauses it): the whole download
// pauses, and the user is told why once. Continue tries again; another folder
// can be chosen instead. Each error is reported once until Continue; one that
// comes while the next torrent is being added belongs to a finished torrent and
// is not reported, as for every torrent before the active one.
void CDownloadEngine::OnTorrentError(const lt::torrent_handle& h, const lt::error_code& ec,
                                     const QString& strFile, bool bDiskFailed) {
    if (bDiskFailed && std::find(m_vecRecheck.begin(), m_vecRecheck.end(), h) == m_vecRecheck.end())
        m_vecRecheck.push_back(h);
    if (HasFailed(h)) return;
    m_vecFailed.push_back(h);
    if (h != m_torrentHandle || m_bInstalling || m_phase == EPhase::Adding) return;
    // Start must work as Continue, also when the error came while checking.
    if (m_nDownloadState == DS_CHECKING) m_nDownloadState = DS_DOWNLOADING;
    if (!IsSessionPaused()) {
        PauseSession();
        m_bPaused = TRUE;
        SetStartFace(FACE_CONTINUE);
    }
    AskAboutTorrentError(ec, strFile);
}

void CDownloadEngine::AskAboutTorrentError(const lt::error_code& ec, const QString& strFile) {
    m_nPending = PENDING_ERROR;
    Ask(QUESTION_TORRENT_ERROR, TorrentErrorText(ec, m_strSavePath, strFile));
}

void CDownloadEngine::AnswerTorrentError(bool bOtherFolder) {
    if (m_nPending != PENDING_ERROR) return;
    m_nPending = PENDING_NONE;
    if (!bOtherFolder) return;  // Continue tries again once the cause is gone
    m_nPending = PENDING_MOVE_BROWSE;
    Ask(QUESTION_BROWSE_FOLDER, QStringLiteral("设置下载保存的路径"));
}

// The library does not notice a file of a finished torrent that goes (the
// folder removed, its disk unplugged), and makes the folder of the one it
// writes again, empty: the download would end without them. The folder, or the
// first file that holds data and is gone (empty: the folder).
std::optional<QString> CDownloadEngine::LostFile() const {
    if (!QFileInfo(m_strSavePath).isDir()) return QString();
    for (const lt::torrent_status& st : m_vecStatus) {
        if (st.total_wanted_done <= 0 || IsFromBeforeCheck(st.handle)) continue;
        for (int i = 0; i < m_nNextTorrent; ++i) {
            const QString strName = Utf8ToWide(m_vecTorrents[i]->name());
            if (m_vecTorrents[i]->info_hashes() == st.info_hashes && !QFileInfo(m_strSavePath + strName).isFile())
                return strName;
        }
    }
    return std::nullopt;
}

void CDownloadEngine::SetStartFace(StartFace face) { Q_EMIT startFaceChanged(face); }
void CDownloadEngine::SetStatusText(const QString& strText) { Q_EMIT statusTextChanged(strText); }
void CDownloadEngine::SetTipText(const QString& strText) { Q_EMIT tipTextChanged(strText); }
void CDownloadEngine::SetProgress(int nPercent) { Q_EMIT progressChanged(nPercent); }
