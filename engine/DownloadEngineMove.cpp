// Moving the download to another folder, chosen after an error stopped it. Every
// torrent of the session moves, the finished ones too, because the setup program
// expects all five files side by side; then the download continues there. When
// one cannot move, the ones that did go back, so the files stay together, and
// what a failed copy left in the new folder is removed. A file with a payload
// name, in either folder, is never replaced: a folder that holds one is refused,
// and the library is told to fail rather than replace one that appears later.
// A journal in the user's data folder (MoveJournal.h) lasts as long as the move,
// so that a program killed meanwhile brings the files together at its next start.
#include <libtorrent/session.hpp>

#include <QFile>
#include <QFileInfo>
#include <utility>

#include "engine/DownloadEngine.h"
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
    for (const lt::torrent_handle& h : m_vecMoving) h.move_storage(strPath, lt::move_flags_t::fail_if_exist);
    if (m_vecMoving.empty()) EndMove();
}

void CDownloadEngine::OnStorageMoved(const lt::torrent_handle& h, const lt::error_code& ec,
                                     const QString& strFile) {
    const auto it = std::find(m_vecMoving.begin(), m_vecMoving.end(), h);
    if (!IsMoving() || it == m_vecMoving.end()) return;
    m_vecMoving.erase(it);
    if (!ec) {
        // A copy to another disk has a new time; the file keeps its old one, so
        // that its record still fits.
        if (const auto ti = h.torrent_file()) {
            const QString strName = Utf8ToWide(ti->name());
            for (const SMoveJournal::SFile& f : m_move.files)
                if (f.strName == strName)
                    KeepFileTime((m_phase == EPhase::MovingThere ? m_move.strTo : m_move.strFrom) + strName,
                                 f.stamp);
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

void CDownloadEngine::EndMove() {
    if (m_moveError && !m_vecMoved.empty() && Go(ETransition::MoveBack)) {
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
            for (const QString& strFile : m_listMoveLeftovers) QFile::remove(strFile);
            EndMoveJournal(m_move.strFrom);
        }
        // Still paused in the old folder; Continue tries there again.
        Ask(QUESTION_NOTICE, MoveErrorText(m_moveError, m_move.strFrom, m_move.strTo, m_strMoveErrorFile,
                                           !m_bMoveBackFailed));
        return;
    }
    m_strSavePath = m_move.strTo;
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

// Every file is in strFolder and the settings name it: the records follow, and
// the journal has done its work. The folders' names go to the disk first: a
// power cut must not bring back the files the move removed once the journal
// that knows of them is gone.
void CDownloadEngine::EndMoveJournal(const QString& strFolder) {
    const QString& strOther = strFolder == m_move.strFrom ? m_move.strTo : m_move.strFrom;
    FlushFolderToDisk(strFolder);
    FlushFolderToDisk(strOther);
    m_resume.RecordsFollow(m_vecTorrents, WideToUtf8(strOther), WideToUtf8(strFolder));
    if (const QString strJournal = MoveJournalPath(); !strJournal.isEmpty()) QFile::remove(strJournal);
}

// A move that a killed program left unfinished is finished (or undone) before
// the folder is chosen; the settings name where the files are now. When they
// cannot be brought together, the journal stays for the next start.
void CDownloadEngine::FinishCutShortMoveIfAny() {
    const QString strJournal = MoveJournalPath();
    if (strJournal.isEmpty()) return;
    const auto bytes = ReadRegularFile(strJournal, kMaxMoveJournalBytes, true);
    if (!bytes) return;
    if (const std::optional<SMoveJournal> journal = ReadMoveJournal(*bytes)) {
        QStringList listNames;
        for (const auto& ti : m_vecTorrents) listNames << Utf8ToWide(ti->name());
        const std::optional<QString> strFolder = FinishCutShortMove(*journal, listNames);
        if (!strFolder) return;
        m_move = *journal;
        WriteLastSavePath(*strFolder);
        EndMoveJournal(*strFolder);
        return;
    }
    QFile::remove(strJournal);  // damaged: nothing to go by
}
