// Moving the download to another folder, chosen after an error stopped it. Every
// torrent of the session moves, the finished ones too, because the setup program
// expects all five files side by side; then the download continues there. When
// one cannot move, the ones that did go back, so the files stay together, and
// what a failed copy left in the new folder is removed.
#include <libtorrent/session.hpp>

#include <QFile>
#include <QFileInfo>
#include <utility>

#include "engine/DownloadEngine.h"
#include "engine/TextConversions.h"
#include "engine/TorrentErrorText.h"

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
        ContinueDownload();  // nothing to move
        return;
    }
    // The new folder is checked like any chosen one; when it cannot take the
    // download the user is told why and may choose again.
    m_strSavePath = strTo;
    const BOOL bUsable = CheckSaveFolder();
    m_strSavePath = strFrom;
    if (!bUsable) {
        m_nPending = PENDING_MOVE_BROWSE;
        Ask(QUESTION_BROWSE_FOLDER, QStringLiteral("设置下载保存的路径"));
        return;
    }
    m_strMoveFrom = strFrom;
    m_strMoveTo = strTo;
    m_moveError.clear();
    m_strMoveErrorFile.clear();
    m_vecMoved.clear();
    m_bMoveBackFailed = false;
    m_listMoveNewFiles.clear();
    for (const auto& ti : m_vecTorrents) {
        const QString strFile = strTo + Utf8ToWide(ti->name());
        if (!QFileInfo::exists(strFile)) m_listMoveNewFiles << strFile;
    }
    m_nMovePhase = MOVE_THERE;
    SetTipText(QStringLiteral("正在把已下载的文件移到“") + strTo + QStringLiteral("”……"));
    MoveTorrents(strTo);
}

// Asks the library to move the torrents (all of the session's going there, the
// moved ones coming back); each answers with a storage_moved or
// storage_moved_failed alert.
void CDownloadEngine::MoveTorrents(const QString& strFolder) {
    m_vecMoving = m_nMovePhase == MOVE_THERE ? m_session->get_torrents() : std::exchange(m_vecMoved, {});
    const std::string strPath = WideToUtf8(strFolder);
    for (const lt::torrent_handle& h : m_vecMoving) h.move_storage(strPath);
    if (m_vecMoving.empty()) EndMove();
}

void CDownloadEngine::OnStorageMoved(const lt::torrent_handle& h, const lt::error_code& ec,
                                     const QString& strFile) {
    const auto it = std::find(m_vecMoving.begin(), m_vecMoving.end(), h);
    if (m_nMovePhase == MOVE_NONE || it == m_vecMoving.end()) return;
    m_vecMoving.erase(it);
    if (!ec) {
        if (m_nMovePhase == MOVE_THERE) m_vecMoved.push_back(h);
    } else if (m_nMovePhase == MOVE_BACK) {
        m_bMoveBackFailed = true;
    } else if (!m_moveError) {
        m_moveError = ec;
        m_strMoveErrorFile = strFile;
    }
    if (m_vecMoving.empty()) EndMove();
}

void CDownloadEngine::EndMove() {
    if (m_nMovePhase == MOVE_THERE && m_moveError && !m_vecMoved.empty()) {
        m_nMovePhase = MOVE_BACK;
        MoveTorrents(m_strMoveFrom);
        return;
    }
    const bool bMoved = m_nMovePhase == MOVE_THERE && !m_moveError;
    m_nMovePhase = MOVE_NONE;
    if (!bMoved) {
        // Every torrent is in the old folder again: the copies are left-overs. A
        // torrent that could not come back may have its only data there.
        if (!m_bMoveBackFailed)
            for (const QString& strFile : m_listMoveNewFiles) QFile::remove(strFile);
        // Still paused in the old folder; Continue tries there again.
        Ask(QUESTION_NOTICE, MoveErrorText(m_moveError, m_strMoveFrom, m_strMoveTo, m_strMoveErrorFile,
                                           !m_bMoveBackFailed));
        return;
    }
    m_strSavePath = m_strMoveTo;
    SaveLastSavePath();
    ContinueDownload();
}
