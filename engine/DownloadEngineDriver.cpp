// The engine's download driver: the Start button's actions, pause and continue,
// and the monitor that polls the active torrent and produces the status texts.
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFileInfo>
#include <cerrno>

#include "engine/DownloadEngine.h"
#include "engine/PageNotifications.h"
#include "engine/SaveFolder.h"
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

// The torrents come last: when they cannot be added, the download is already
// running and pauses with the question.
void CDownloadEngine::OnStartNotified() {
    if (!Go(ETransition::Started)) return;
    m_monitorTimer.start();
    SetTipText(QStringLiteral("启动成功"));
    m_nDownloadState = DS_DOWNLOADING;
    SetStartFace(FACE_PAUSE);
    AddTorrents();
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
    // A torrent that failed just before the answer, its alert not read yet, is
    // answered with the others: that alert no longer counts, and the torrent
    // would stay stopped.
    for (const lt::torrent_handle& h : m_vecHandles) {
        if (!h.is_valid() || HasFailed(h)) continue;
        const lt::torrent_status st = h.status({});
        if (!st.errc) continue;
        m_vecFailed.push_back(h);
        if (st.error_file != lt::torrent_status::error_file_none) m_vecRecheck.push_back(h);
    }
    for (const lt::torrent_handle& h : m_vecFailed) {
        if (std::find(m_vecRecheck.begin(), m_vecRecheck.end(), h) != m_vecRecheck.end()) {
            // Its finished status from before no longer counts (Rechecked ends it).
            if (h == m_torrentHandle) Go(ETransition::Repair);
            CheckAgain(h);  // clears the error too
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
    // (Also one that a move left behind.)
    if (m_phase == EPhase::Held ||
        std::any_of(m_vecHandles.begin(), m_vecHandles.end(), [](const lt::torrent_handle& h) { return !h.is_valid(); }))
        AddTorrents();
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

// One poll of the active torrent: the texts and the percentage over the whole
// payload, and the completion step once every torrent is done.
void CDownloadEngine::OnStatus(const lt::torrent_status& st) {
    if (m_bStopMonitor || m_phase == EPhase::Adding || IsMoving()) return;
    // An error of any torrent stops the download; the active one's is told first.
    for (const lt::torrent_status& s : m_vecStatus)
        if (s.errc && s.handle != st.handle)
            OnTorrentError(s.handle, s.errc, QString(), s.state == lt::torrent_status::checking_files);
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
        m_detail.Update(DoneBytes(), m_dTotalSize, DownloadRate(), m_strTotalSize);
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

// The active torrent is complete. The completion waits for every torrent to be
// done: one stopped by an error waits for Continue, which checks what it has;
// one checked again for its check's end. An open question is answered first,
// a pause is continued first (torrents in a paused session may still check
// their files to the end); torrents that could not be added wait for Continue
// (Held), those being added for their handles (Adding).
void CDownloadEngine::AdvanceAfterFinished() {
    if (m_nPending != PENDING_NONE) return;
    switch (m_phase) {
        case EPhase::Running:
            if (!m_bPaused && AllDone() && Go(ETransition::LastFinished)) FlushAll();
            break;
        case EPhase::OnDisk:
        case EPhase::Complete: OnDownloadComplete(); break;
        default: break;
    }
}

// The last piece of a torrent may still be on its way to the disk when it
// reports itself finished; the setup program is checked and run from the disk,
// and reads the other four there. Each flush is answered by a
// cache_flushed_alert, in the order asked: the resume keeper's still open come
// first.
void CDownloadEngine::FlushAll() {
    m_vecFlushing.clear();
    for (const lt::torrent_handle& h : m_vecHandles) {
        m_vecFlushing.emplace_back(h, m_resume.FlushesPending(h) + 1);
        m_resume.FlushAsked(h);
        h.flush_cache();
    }
}

void CDownloadEngine::OnCacheFlushed(const lt::torrent_handle& h) {
    if (m_phase != EPhase::Flushing) return;
    const auto it = std::find_if(m_vecFlushing.begin(), m_vecFlushing.end(),
                                 [&](const auto& f) { return f.first == h; });
    if (it == m_vecFlushing.end() || --it->second > 0) return;
    m_vecFlushing.erase(it);
    if (!m_vecFlushing.empty() || !Go(ETransition::Flushed)) return;
    if (!m_bStopMonitor) AdvanceAfterFinished();
}

bool CDownloadEngine::HasFailed(const lt::torrent_handle& h) const {
    return std::find(m_vecFailed.begin(), m_vecFailed.end(), h) != m_vecFailed.end();
}

// An error stops a torrent (the library pauses it), the active one or another:
// the whole download pauses, and the user is told why once. Continue tries
// again; another folder can be chosen instead. Errors are reported once until
// Continue: those that come after the first (a full disk stops every torrent
// that writes) wait for the same Continue.
void CDownloadEngine::OnTorrentError(const lt::torrent_handle& h, const lt::error_code& ec,
                                     const QString& strFile, bool bDiskFailed) {
    if (!IsInSession(h)) return;  // one that a move left behind
    if (bDiskFailed && std::find(m_vecRecheck.begin(), m_vecRecheck.end(), h) == m_vecRecheck.end())
        m_vecRecheck.push_back(h);
    if (HasFailed(h)) return;
    const bool bFirst = m_vecFailed.empty();
    m_vecFailed.push_back(h);
    if (!bFirst || m_bInstalling) return;
    // Start must work as Continue, also when the error came while checking.
    if (m_nDownloadState == DS_CHECKING) m_nDownloadState = DS_DOWNLOADING;
    if (!IsSessionPaused()) {
        PauseSession();
        m_bPaused = TRUE;
        SetStartFace(FACE_CONTINUE);
    }
    AskAboutTorrentError(ec, strFile);
}

// A name planted in the folder is what a write was refused for (PayloadNameGuard.h):
// the message says what stands there.
void CDownloadEngine::AskAboutTorrentError(const lt::error_code& ec, const QString& strFile) {
    m_nPending = PENDING_ERROR;
    const FolderCheck check = CheckPayloadNames(m_strSavePath, PayloadFileList());
    if (check.problem == FolderProblem::PayloadIsLink || check.problem == FolderProblem::PayloadNotRegular)
        Ask(QUESTION_TORRENT_ERROR, TorrentErrorText(FolderProblemCause(check), m_strSavePath, QString()));
    else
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
