// The engine's payload set, the save-folder procedure and adding a payload
// torrent to the session.
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFile>
#include <cerrno>

#include "engine/DisplayFormat.h"
#include "engine/DownloadEngine.h"
#include "engine/Metainfo.h"
#include "engine/PayloadTable.h"
#include "engine/SaveFolder.h"
#include "engine/SettingsFile.h"
#include "engine/TextConversions.h"
#include "engine/TorrentErrorText.h"
#include "platform/Shell.h"

namespace {
constexpr int kTorrentMaxConnections = 200;
}  // namespace

BOOL CDownloadEngine::LoadTorrents() {
    m_vecTorrents.clear();
    m_pActiveTorrent.reset();
    m_dTotalSize = 0;
    // A failure leaves no partial list behind: nothing may start from it.
    auto fail = [this](const QString& strText) {
        m_vecTorrents.clear();
        m_pActiveTorrent.reset();
        m_dTotalSize = 0;
        Ask(QUESTION_NOTICE, strText);
        return FALSE;
    };
    for (const PayloadFile& file : kPayloadTable) {
        QFile resource(m_strTorrentResource.arg(file.nResourceId));
        if (!resource.open(QIODevice::ReadOnly)) return fail(QStringLiteral("载入种子失败!"));
        const QByteArray data = resource.readAll();
        if (resource.error() != QFileDevice::NoError) return fail(QStringLiteral("载入种子失败!"));
        const std::shared_ptr<const lt::torrent_info> pInfo = ParseMetainfo(data);
        if (!pInfo) return fail(QStringLiteral("载入种子发生异常!"));
        m_vecTorrents.push_back(pInfo);
        m_pActiveTorrent = pInfo;
        m_dTotalSize += static_cast<double>(pInfo->total_size());
    }
    m_strTotalSize = FormatSize(static_cast<float>(m_dTotalSize));
    return TRUE;
}

// The folder procedure. It waits for the user twice at most (the remembered
// folder, the browser); each answer continues it through its Answer* command.
void CDownloadEngine::ChooseSavePath() {
    if (m_nPending != PENDING_NONE || (m_phase != EPhase::Idle && m_phase != EPhase::Choosing)) return;
    if (!LoadTorrents()) {
        EndFolderProcedure();
        return;
    }
    m_bSavePathReady = FALSE;
    m_strSavePath.clear();
    if (FinishCutShortMoveIfAny()) return;  // the procedure goes on once it has ended
    AskForSavePath();
}

// The remembered folder, or else the browser.
void CDownloadEngine::AskForSavePath() {
    LoadLastSavePath();
    if (!m_strSavePath.isEmpty()) {
        EndWithSlash(m_strSavePath);
        AskContinueLastPath();  // accepted: no disk-space check
        return;
    }
    BrowseForSavePath();
}

void CDownloadEngine::AskContinueLastPath() {
    m_nPending = PENDING_CONTINUE;
    Ask(QUESTION_CONTINUE_LAST_PATH, QStringLiteral("上次下载保存路径“") + m_strSavePath +
                                         QStringLiteral("”，是否继续上次下载？"));
}

void CDownloadEngine::AnswerContinueLastPath(bool bYes) {
    if (m_nPending != PENDING_CONTINUE) return;
    m_nPending = PENDING_NONE;
    if (!bYes) {
        BrowseForSavePath();
        return;
    }
    // The remembered folder must still be there and take the download; when it
    // cannot, the user is told why and chooses another one (a cancel then ends
    // without one).
    if (!CheckSaveFolder(true)) {
        m_strSavePath.clear();
        BrowseForSavePath();
        return;
    }
    ConfirmSavePath();
}

void CDownloadEngine::BrowseForSavePath() {
    m_nPending = PENDING_BROWSE;
    Ask(QUESTION_BROWSE_FOLDER, QStringLiteral("设置下载保存的路径"));
}

void CDownloadEngine::AnswerFolderBrowser(const QString& strFolder) {
    if (m_nPending == PENDING_MOVE_BROWSE) {
        m_nPending = PENDING_NONE;
        MoveDownloadTo(strFolder);
        return;
    }
    if (m_nPending != PENDING_BROWSE) return;
    m_nPending = PENDING_NONE;
    // A cancelled browser keeps the remembered folder, which is then checked.
    const bool bRemembered = strFolder.isEmpty();
    if (!bRemembered) m_strSavePath = strFolder;
    if (m_strSavePath.isEmpty()) {
        EndFolderProcedure();
        return;
    }
    EndWithSlash(m_strSavePath);
    if (!CheckSaveFolder(bRemembered)) {
        m_strSavePath.clear();
        EndFolderProcedure();
        return;
    }
    ConfirmSavePath();
}

void CDownloadEngine::ConfirmSavePath() {
    EndWithSlash(m_strSavePath);
    m_bSavePathReady = TRUE;
    SaveLastSavePath();
    EndFolderProcedure();
}

// The procedure is over, with or without a folder; a Start that waited for it
// goes on.
void CDownloadEngine::EndFolderProcedure() {
    if (m_phase != EPhase::Choosing) return;
    if (m_bSavePathReady) BeginDownload();
    else Go(ETransition::FolderAbandoned);
}

// The folder can be written and has room for what is still missing; otherwise
// the user is told why. A missing folder is made only once it is accepted, so a
// refused one is not left behind; a remembered one is not made again at all (its
// disk may not be connected, and the download would go to another).
BOOL CDownloadEngine::CheckSaveFolder(bool bRemembered) {
    FolderCheck check = CheckSaveFolderPath(m_strSavePath, PayloadFileList(), bRemembered);
    if (check.Ok() && !CheckDiskSpace()) return FALSE;
    if (check.Ok()) check = MakeSaveFolder(m_strSavePath);
    if (!check.Ok()) {
        Ask(QUESTION_NOTICE, FolderProblemText(check, m_strSavePath));
        return FALSE;
    }
    return TRUE;
}

PayloadFiles CDownloadEngine::PayloadFileList() const {
    PayloadFiles files;
    for (const auto& ti : m_vecTorrents)
        files.emplace_back(Utf8ToWide(ti->name()), static_cast<long long>(ti->total_size()));
    return files;
}

// Data of the payload already in the folder counts as room.
BOOL CDownloadEngine::CheckDiskSpace() {
    const long long nFree =
        m_pfnFreeDiskBytes ? m_pfnFreeDiskBytes(m_strSavePath) : FreeDiskBytes(m_strSavePath);
    // Unknown free space passes: the folder's volume cannot be asked, and a full
    // disk is still reported by the download itself.
    if (nFree < 0) return TRUE;
    const double dNeeded = static_cast<double>(MissingBytes(m_strSavePath, PayloadFileList()));
    if (static_cast<double>(static_cast<unsigned long long>(nFree)) < dNeeded) {
        const float fGB = static_cast<float>(dNeeded / 1073741824.0);
        Ask(QUESTION_NOTICE, QString::asprintf("需要%.2fGB空间，当前磁盘空间不足，请保存到其他盘！",
                                               static_cast<double>(fGB)));
        return FALSE;
    }
    return TRUE;
}

void CDownloadEngine::LoadLastSavePath() { m_strSavePath = ReadLastSavePath(); }

// A confirmed folder that the settings file cannot name is used all the same; the
// user hears once that the next start will not offer it. The notice comes after
// whatever confirmed the folder has gone on.
void CDownloadEngine::SaveLastSavePath() {
    if (WriteLastSavePath(m_strSavePath) != EFolderEntry::Emptied || m_bToldFolderNotRemembered) return;
    m_bToldFolderNotRemembered = true;
    QTimer::singleShot(0, this, [this, strFolder = m_strSavePath] {
        Ask(QUESTION_NOTICE, QStringLiteral("保存路径“") + strFolder +
                                 QStringLiteral("”含有设置文件无法保存的字符，下次启动下载器时不会记住这个路径。"));
    });
}

// Adds every payload torrent the session does not hold yet, running and
// auto-managed; each starts when the library's answer brings its handle
// (OnTorrentAdded). Until every answer is in, the monitor waits.
//
// They download side by side: over the players' links one torrent at a time
// began each of the five from nothing (announce, connections, slow start and
// the first unchoke rounds over round trips of 100-300 ms) and left most of the
// crowd's upload idle meanwhile. The window still speaks of one torrent, the
// active one (UpdateActiveTorrent).
void CDownloadEngine::AddTorrents() {
    if (m_vecTorrents.empty() || !Can(ETransition::AddNext)) return;
    // The folder may have changed since it was chosen. The library opens the
    // payload files by name and follows links: a link or special file planted
    // under a payload name would be written through. (One planted later is
    // refused by the disk subsystem, PayloadNameGuard.h.)
    if (const FolderCheck check = CheckPayloadNames(m_strSavePath, PayloadFileList()); !check.Ok()) {
        HoldNextTorrent(TorrentErrorText(FolderProblemCause(check), m_strSavePath, QString()));
        return;
    }
    // A folder that is gone would be made again, without the files already there.
    if (const std::optional<QString> strLost = LostFile()) {
        m_bFilesLost = true;
        HoldNextTorrent(TorrentErrorText(lt::error_code(ENOENT, boost::system::generic_category()),
                                         m_strSavePath, *strLost));
        return;
    }
    m_vecHandles.resize(m_vecTorrents.size());
    m_nNextTorrent = static_cast<int>(m_vecTorrents.size());
    m_addError.reset();
    m_nAdding = static_cast<int>(std::count_if(m_vecHandles.begin(), m_vecHandles.end(),
                                                [](const lt::torrent_handle& h) { return !h.is_valid(); }));
    if (m_nAdding == 0) return;
    Go(ETransition::AddNext);
    for (std::size_t i = 0; i < m_vecHandles.size(); ++i)
        if (!m_vecHandles[i].is_valid()) m_session->async_add_torrent(AddParams(i));
}

lt::add_torrent_params CDownloadEngine::AddParams(std::size_t nIndex) {
    const std::shared_ptr<const lt::torrent_info>& ti = m_vecTorrents[nIndex];
    lt::add_torrent_params params;
    // The session gets its own copy of the metainfo.
    params.ti = std::make_shared<lt::torrent_info>(*ti);
    params.save_path = WideToUtf8(m_strSavePath);
    params.storage_mode = lt::storage_mode_sparse;
    // Added running, not paused and resumed once its handle is here: a torrent
    // checks its files as it is added, and only a running one connects to its web
    // seed then; a paused one waits for the library's next one-second tick after
    // the resume. Five torrents one after another lost up to a second of the web
    // seed each (7.2 GB from the local swarm: 11.4-11.6 s against 12.5-17.6 s).
    // A paused session still holds it.
    params.flags |= lt::torrent_flags::auto_managed;
    params.flags &= ~lt::torrent_flags::paused;
    params.flags &= ~lt::torrent_flags::duplicate_is_error;
    params.max_connections = kTorrentMaxConnections;
    params.max_uploads = -1;
    params.download_limit = 0;
    // What was verified in this folder before is not read again.
    m_resume.PrepareAdd(ti, params);
    return params;
}

// The torrents are not added: the download pauses and the user is asked, as
// for an error. Continue tries again; another folder can be chosen instead.
void CDownloadEngine::HoldNextTorrent(const QString& strQuestion) {
    Go(ETransition::HoldNext);
    // Start must work as Continue, also when the last status seen was a check.
    if (m_nDownloadState == DS_CHECKING) m_nDownloadState = DS_DOWNLOADING;
    if (!IsSessionPaused()) PauseSession();
    m_bPaused = TRUE;
    SetStartFace(FACE_CONTINUE);
    if (m_nPending != PENDING_NONE) return;  // the error question is open already
    m_nPending = PENDING_ERROR;
    Ask(QUESTION_TORRENT_ERROR, strQuestion);
}

// One library answer; once all are in, the download runs, or waits for
// Continue when one could not be added (it is added again then).
void CDownloadEngine::OnTorrentAdded(const lt::torrent_handle& h, const lt::error_code& ec, int nIndex) {
    if (!Can(ETransition::Added) || nIndex < 0 || nIndex >= static_cast<int>(m_vecHandles.size())) return;
    if (ec || !h.is_valid()) {
        if (!m_addError) m_addError = ec;
    } else {
        m_vecHandles[std::size_t(nIndex)] = h;
        // Each torrent starts as soon as it is there, not when the library's queue
        // next looks at it (up to a second later); it stays auto-managed.
        h.resume();
    }
    if (--m_nAdding > 0) return;
    if (m_addError) {
        HoldNextTorrent(TorrentErrorText(*m_addError, m_strSavePath, QString()));
        return;
    }
    Go(ETransition::Added);
    UpdateActiveTorrent();
}

// The one place that decides which torrent is the active one, the one whose
// name the checking status shows and whose peers the connection list shows:
// the first in the payload's order that is not done, or the last once all are.
void CDownloadEngine::UpdateActiveTorrent() {
    std::erase_if(m_vecRefetch, [this](const SRefetch& r) { return IsFinishedNow(r.h); });
    for (std::size_t i = 0; i < m_vecHandles.size(); ++i) {
        if (!m_vecHandles[i].is_valid()) continue;
        m_torrentHandle = m_vecHandles[i];
        m_pActiveTorrent = m_vecTorrents[i];
        if (!IsDone(m_torrentHandle)) return;
    }
}
