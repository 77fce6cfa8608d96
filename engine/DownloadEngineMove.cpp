// Moving the download to another folder, chosen after an error stopped it. Every
// torrent of the session moves, the finished ones too, because the setup program
// expects all five files side by side; then the download continues there. When
// one cannot move, the ones that did go back, so the files stay together, and
// what a failed copy left in the new folder is removed. A file with a payload
// name, in either folder, is never replaced: a folder that holds one is refused,
// and the library is told to fail rather than replace one that appears later.
// A journal in the user's data folder (MoveJournal.h) lasts as long as the move,
// so that a program killed meanwhile brings the files together at its next start.
// A torrent whose file was not there to move (its folder was removed, its disk
// came back elsewhere) is checked again where it went and fetched again.
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <utility>

#include "engine/DownloadEngine.h"
#include "engine/PayloadNameGuard.h"
#include "engine/SaveFolder.h"
#include "engine/SettingsFile.h"
#include "engine/TextConversions.h"
#include "engine/TorrentErrorText.h"
#include "platform/SafeFiles.h"

namespace {

bool SameFolder(const QString& a, const QString& b) {
    const QString strA = QFileInfo(a).canonicalFilePath();
    return !strA.isEmpty() && strA == QFileInfo(b).canonicalFilePath();
}

}  // namespace

void CDownloadEngine::MoveDownloadTo(const QString& strFolder) {
    if (strFolder.isEmpty()) return;  // cancelled: still paused where it was
    QString strTo = strFolder;
    EndWithSlash(strTo);
    const QString strFrom = m_strSavePath;
    if (SameFolder(strTo, strFrom)) {
        ContinueAfterError();  // nothing to move
        return;
    }
    // The new folder is checked like any chosen one, and must not hold a payload
    // name; when it cannot take the download the user is told why and may choose
    // again.
    BOOL bUsable = FALSE;
    if (const FolderCheck check = CheckPayloadNamesFree(strTo, PayloadFileList()); !check.Ok()) {
        Ask(QUESTION_NOTICE, FolderProblemText(check, strTo));
    } else {
        m_strSavePath = strTo;
        bUsable = CheckSaveFolder();
        m_strSavePath = strFrom;
    }
    if (!bUsable) {
        m_nPending = PENDING_MOVE_BROWSE;
        Ask(QUESTION_BROWSE_FOLDER, QStringLiteral("设置下载保存的路径"));
        return;
    }
    StartMove(strFrom, strTo);
}

// Moves every torrent of the session from the checked folder strFrom to strTo.
void CDownloadEngine::StartMove(const QString& strFrom, const QString& strTo) {
    m_move = {strFrom, strTo, {}};
    ++m_nMoves;
    m_moveError.clear();
    m_strMoveErrorFile.clear();
    m_vecMoved.clear();
    m_bMoveBackFailed = false;
    m_listMoveNewFiles.clear();
    m_listMoveLeftovers.clear();
    if (!Go(ETransition::MoveAway)) return;
    for (const auto& ti : m_vecTorrents) {
        const QString strName = Utf8ToWide(ti->name());
        const QString strFile = strTo + strName;
        const QFileInfo info(strFile);
        if (!info.exists() && !info.isSymLink()) m_listMoveNewFiles << strFile;
        m_move.files.push_back({strName, StampOf(strFrom + strName)});
    }
    WriteMoveJournal();
    SetTipText(QStringLiteral("正在把已下载的文件移到“") + strTo + QStringLiteral("”……"));
    MoveTorrents(strTo);
}

// Asks the library to move the torrents (all of the session's going there, the
// moved ones coming back); each answers with a storage_moved or
// storage_moved_failed alert.
void CDownloadEngine::MoveTorrents(const QString& strFolder) {
    m_vecMoving = m_phase == EPhase::MovingThere ? m_session->get_torrents() : std::exchange(m_vecMoved, {});
    const std::string strPath = WideToUtf8(strFolder);
    // A torrent whose name holds something planted goes into the new folder afresh.
    if (m_phase == EPhase::MovingThere)
        for (const lt::torrent_handle& h : std::vector(m_vecMoving))
            if (IsPlantedIn(m_move.strFrom, h)) {
                std::erase(m_vecMoving, h);
                DropTorrent(h);
            }
    for (const lt::torrent_handle& h : m_vecMoving) h.move_storage(strPath, lt::move_flags_t::fail_if_exist);
    if (m_vecMoving.empty()) EndMove();
}

void CDownloadEngine::OnStorageMoved(const lt::torrent_handle& h, const lt::error_code& ec,
                                     const QString& strFile) {
    const auto it = std::find(m_vecMoving.begin(), m_vecMoving.end(), h);
    if (!IsMoving() || it == m_vecMoving.end()) return;
    m_vecMoving.erase(it);
    if (!ec) {
        if (const auto ti = h.torrent_file()) {
            const QString strName = Utf8ToWide(ti->name());
            const QString strNow = (m_phase == EPhase::MovingThere ? m_move.strTo : m_move.strFrom) + strName;
            for (const SMoveJournal::SFile& f : m_move.files) {
                if (f.strName != strName) continue;
                // The library reports a file that was not there as moved.
                if (m_bFilesLost || f.stamp.nSize < 0 || !QFileInfo(strNow).isFile())
                    CheckAgain(h);
                // A copy to another disk has a new time; the file keeps its old one,
                // so that its record still fits.
                else KeepFileTime(strNow, f.stamp);
            }
        }
        if (m_phase == EPhase::MovingThere) m_vecMoved.push_back(h);
    } else if (m_phase == EPhase::MovingBack) {
        m_bMoveBackFailed = true;
    } else {
        if (!m_moveError) {
            m_moveError = ec;
            m_strMoveErrorFile = strFile;
        }
        // A failed copy may leave part of the file behind; a file that was there
        // already (the library refused to replace it) is someone else's.
        if (ec != boost::system::errc::file_exists)
            if (const auto ti = h.torrent_file()) {
                const QString strLeft = m_move.strTo + Utf8ToWide(ti->name());
                if (m_listMoveNewFiles.contains(strLeft)) m_listMoveLeftovers << strLeft;
            }
    }
    if (m_vecMoving.empty()) EndMove();
}

// A link or special file stands under the torrent's name in the folder. It is not
// the torrent's (the disk subsystem let it write nothing there), and the library
// would move it along as the torrent's file.
bool CDownloadEngine::IsPlantedIn(const QString& strFolder, const lt::torrent_handle& h) const {
    const auto ti = h.torrent_file();
    return ti && PayloadNameProblem(WideToUtf8(strFolder + Utf8ToWide(ti->name())));
}

// The torrent leaves the session, and what is known of it here; AddTorrents adds
// it again wherever the download is then.
void CDownloadEngine::DropTorrent(const lt::torrent_handle& h) {
    std::replace(m_vecHandles.begin(), m_vecHandles.end(), h, lt::torrent_handle());
    std::erase(m_vecFailed, h);
    std::erase(m_vecRecheck, h);
    std::erase_if(m_vecRefetch, [&](const SRefetch& r) { return r.h == h; });
    std::erase_if(m_vecStatus, [&](const lt::torrent_status& st) { return st.handle == h; });
    m_resume.Removed(h);
    m_session->remove_torrent(h);
    UpdateActiveTorrent();
}

bool CDownloadEngine::IsInSession(const lt::torrent_handle& h) const {
    return h.is_valid() && std::find(m_vecHandles.begin(), m_vecHandles.end(), h) != m_vecHandles.end();
}

// What the torrent holds of its file may be gone or wrong: it is checked again
// where it is now, and no record is written of it until that check has ended.
void CDownloadEngine::CheckAgain(const lt::torrent_handle& h) {
    const auto it = std::find_if(m_vecRefetch.begin(), m_vecRefetch.end(),
                                 [&](const SRefetch& r) { return r.h == h; });
    if (it == m_vecRefetch.end()) m_vecRefetch.push_back({h});
    else it->bChecked = false;
    m_resume.Recheck(h);
    h.force_recheck();
    UpdateActiveTorrent();
}

void CDownloadEngine::EndMove() {
    if (m_moveError && !m_vecMoved.empty() && Go(ETransition::MoveBack)) {
        // Before the first copy comes back: a program killed from here on must
        // not take the copies coming back for the originals.
        m_move.bBack = true;
        WriteMoveJournal();
        MoveTorrents(m_move.strFrom);
        return;
    }
    const bool bMoved = m_phase == EPhase::MovingThere && !m_moveError;
    Go(ETransition::MoveEnded);
    if (!bMoved) {
        // Every torrent is in the old folder again: the copies are left-overs. A
        // torrent that could not come back may have its only data there, and the
        // journal stays for the next start.
        if (!m_bMoveBackFailed) {
            for (const QString& strFile : m_listMoveLeftovers) {
                const QString strName = QFileInfo(strFile).fileName();
                for (const SMoveJournal::SFile& f : m_move.files)
                    if (f.strName == strName) RemoveUnfinishedCopy(strFile, m_move.strFrom + strName, f.stamp);
            }
            EndMoveJournal(m_move.strFrom);
        }
        // Still paused in the old folder; Continue tries there again.
        Ask(QUESTION_NOTICE, MoveErrorText(m_moveError, m_move.strFrom, m_move.strTo, m_strMoveErrorFile,
                                           !m_bMoveBackFailed));
        return;
    }
    m_strSavePath = m_move.strTo;
    m_bFilesLost = false;  // each torrent is checked again here
    SaveLastSavePath();
    EndMoveJournal(m_move.strTo);
    ContinueAfterError();
}

QString CDownloadEngine::MoveJournalPath() const {
    const QString strFolder = m_resume.Folder();
    return strFolder.isEmpty() ? QString() : strFolder + QLatin1String("/move.journal");
}

// Without a data folder (or when the journal cannot be written) the move goes
// on as before: a kill during it then costs a check or a download again.
void CDownloadEngine::WriteMoveJournal() {
    const QString strJournal = MoveJournalPath();
    if (!strJournal.isEmpty())
        ReplaceFileAtomically(strJournal, MakeMoveJournal(m_move));
}

// Every file is in strFolder and the settings name it: the records follow (each
// once the files it counts on are on the disk), then the journal has done its
// work and onDone follows. A journal that a later move wrote stays. The folders'
// names go to the disk before the journal goes: a power cut must not bring back
// the files the move removed once no journal knows of them.
void CDownloadEngine::EndMoveJournal(const QString& strFolder, std::function<void()> onDone) {
    const QString strOther = strFolder == m_move.strFrom ? m_move.strTo : m_move.strFrom;
    m_resume.RecordsFollow(m_vecTorrents, WideToUtf8(strOther), WideToUtf8(strFolder),
                           [this, strFolder, strOther, nMove = m_nMoves, onDone = std::move(onDone)] {
                               const QString strJournal = MoveJournalPath();
                               if (nMove == m_nMoves && !strJournal.isEmpty()) {
                                   FlushFolderToDisk(strFolder);
                                   FlushFolderToDisk(strOther);
                                   QFile::remove(strJournal);
                               }
                               if (onDone) onDone();
                           });
}

// A move that a killed program left unfinished is finished (or undone) before
// the folder is chosen, on a thread of its own: across disks it copies
// gigabytes. False when there is none; otherwise the folder procedure goes on
// once it has ended (OnCutShortMoveFinished).
bool CDownloadEngine::FinishCutShortMoveIfAny() {
    const QString strJournal = MoveJournalPath();
    if (strJournal.isEmpty()) return false;
    const auto bytes = ReadRegularFile(strJournal, kMaxMoveJournalBytes, true);
    if (!bytes) return false;
    const std::optional<SMoveJournal> journal = ReadMoveJournal(*bytes);
    if (!journal) {
        QFile::remove(strJournal);  // damaged: nothing to go by
        return false;
    }
    QStringList listNames;
    for (const auto& ti : m_vecTorrents) listNames << Utf8ToWide(ti->name());
    m_nPending = PENDING_CUT_SHORT;
    SetTipText(QStringLiteral("正在把已下载的文件移到“") + CutShortMoveGoal(*journal, listNames) +
               QStringLiteral("”……"));
    // The worker touches nothing of the engine; its answer comes back as a queued call.
    QPointer<CDownloadEngine> self(this);
    QThreadPool::globalInstance()->start([self, journal = *journal, listNames, strJournal] {
        const std::optional<QString> strFolder = FinishCutShortMove(journal, listNames, strJournal);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, journal, strFolder] {
                if (self) self->OnCutShortMoveFinished(journal, strFolder);
            },
            Qt::QueuedConnection);
    });
    return true;
}

// The settings name where the files are now. When they could not be brought
// together, they stay as they are and so does the journal, for the next start.
void CDownloadEngine::OnCutShortMoveFinished(const SMoveJournal& journal,
                                             const std::optional<QString>& strFolder) {
    const auto goOn = [this] {
        if (m_nPending != PENDING_CUT_SHORT) return;
        m_nPending = PENDING_NONE;
        if (m_phase == EPhase::Exiting) return;
        SetTipText(QStringLiteral("请点击“开始”按钮，并按提示设置您要保存的路径！"));  // the window's first words
        AskForSavePath();
    };
    if (!strFolder) {
        goOn();
        return;
    }
    m_move = journal;
    WriteLastSavePath(*strFolder);
    EndMoveJournal(*strFolder, goOn);
}

// A check ends the repair once no torrent checked again is still at it.
void CDownloadEngine::OnTorrentChecked(const lt::torrent_handle& h) {
    for (SRefetch& r : m_vecRefetch)
        if (r.h == h && !r.bChecked) {
            r.bChecked = true;
            // Its last status is from before the check; the next one says what it has.
            std::erase_if(m_vecStatus, [&](const lt::torrent_status& st) { return st.handle == h; });
        }
    if (std::none_of(m_vecRefetch.begin(), m_vecRefetch.end(), [](const SRefetch& r) { return !r.bChecked; }))
        Go(ETransition::Rechecked);
    UpdateActiveTorrent();
}

bool CDownloadEngine::IsFromBeforeCheck(const lt::torrent_handle& h) const {
    return std::any_of(m_vecRefetch.begin(), m_vecRefetch.end(),
                       [&](const SRefetch& r) { return r.h == h && !r.bChecked; });
}

int CDownloadEngine::PayloadIndex(const lt::torrent_info& ti) const {
    for (std::size_t i = 0; i < m_vecTorrents.size(); ++i)
        if (m_vecTorrents[i]->info_hashes() == ti.info_hashes()) return int(i);
    return -1;
}

bool CDownloadEngine::IsFinishedNow(const lt::torrent_handle& h) const {
    if (IsFromBeforeCheck(h)) return false;
    const auto it = std::find_if(m_vecStatus.begin(), m_vecStatus.end(),
                                 [&](const lt::torrent_status& st) { return st.handle == h; });
    return it != m_vecStatus.end() && it->progress == 1.0f && it->state == lt::torrent_status::seeding;
}

// Finished, and not stopped by an error since (the disk may have failed its
// last piece's write after the piece was counted).
bool CDownloadEngine::IsDone(const lt::torrent_handle& h) const { return IsFinishedNow(h) && !HasFailed(h); }

bool CDownloadEngine::AllDone() const {
    return !m_vecHandles.empty() && m_vecHandles.size() == m_vecTorrents.size() &&
           std::all_of(m_vecHandles.begin(), m_vecHandles.end(),
                       [this](const lt::torrent_handle& h) { return h.is_valid() && IsDone(h); });
}

// What the torrents hold of the payload, each as its last status says; nothing
// of one being checked again until its check has ended.
double CDownloadEngine::DoneBytes() const {
    double dDone = 0;
    for (const lt::torrent_status& st : m_vecStatus)
        if (!IsFromBeforeCheck(st.handle)) dDone += static_cast<double>(st.total_wanted_done);
    return dDone;
}

int CDownloadEngine::DownloadRate() const {
    int nRate = 0;
    for (const lt::torrent_status& st : m_vecStatus) nRate += st.download_payload_rate;
    return nRate;
}
