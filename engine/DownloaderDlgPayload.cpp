// Engine side of CDownloaderDlg: the payload set, the save folder and adding a
// payload torrent to the session.
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QFile>
#include <exception>

#include "app/DownloaderDlg.h"
#include "engine/DisplayFormat.h"
#include "engine/PayloadTable.h"
#include "engine/TextConversions.h"
#include "platform/ModalQuestions.h"
#include "platform/Shell.h"

namespace {

constexpr int kTorrentMaxConnections = 200;

// A confirmed folder ends with exactly one '/'; the root stays "/".
void EndWithSlash(QString& strPath) {
    if (strPath.isEmpty()) return;
    while (strPath.size() > 1 && strPath.endsWith(QLatin1Char('/'))) strPath.chop(1);
    if (!strPath.endsWith(QLatin1Char('/'))) strPath += QLatin1Char('/');
}

}  // namespace

BOOL CDownloaderDlg::LoadTorrents() {
    m_vecTorrents.clear();
    m_pActiveTorrent.reset();
    m_dTotalSize = 0;
    // A failure leaves no partial list behind: nothing may start from it.
    auto fail = [this](const QString& strText) {
        m_vecTorrents.clear();
        m_pActiveTorrent.reset();
        m_dTotalSize = 0;
        AppMessageBox(strText, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    };
    for (const PayloadFile& file : kPayloadTable) {
        QFile resource(m_strTorrentResource.arg(file.nResourceId));
        if (!resource.open(QIODevice::ReadOnly)) return fail(QStringLiteral("载入种子失败!"));
        const QByteArray data = resource.readAll();
        if (resource.error() != QFileDevice::NoError)
            return fail(QStringLiteral("载入种子失败!"));
        std::shared_ptr<const lt::torrent_info> pInfo;
        try {
            lt::error_code ec;
            auto pParsed = std::make_shared<lt::torrent_info>(
                lt::span<const char>(data.constData(), data.size()), ec, lt::from_span);
            if (ec) return fail(QStringLiteral("载入种子发生异常!"));
            pInfo = std::move(pParsed);
        } catch (const std::exception&) {
            return fail(QStringLiteral("载入种子发生异常!"));
        }
        m_vecTorrents.push_back(pInfo);
        m_pActiveTorrent = pInfo;
        m_dTotalSize += static_cast<double>(pInfo->total_size());
    }
    m_strTotalSize = FormatSize(static_cast<float>(m_dTotalSize));
    return TRUE;
}

void CDownloaderDlg::ChooseSavePath() {
    if (!LoadTorrents()) return;
    m_bSavePathReady = FALSE;
    m_strSavePath.clear();
    LoadLastSavePath();

    bool bContinueLast = false;
    if (!m_strSavePath.isEmpty()) {
        EndWithSlash(m_strSavePath);
        bContinueLast = AskContinueLastPath();  // accepted: no disk-space check
    }
    if (!bContinueLast) {
        // A cancelled browser keeps the remembered folder, which is then checked.
        BrowseForSavePath();
        if (m_strSavePath.isEmpty()) return;
        EndWithSlash(m_strSavePath);
        if (!CheckDiskSpace()) {
            m_strSavePath.clear();
            return;
        }
    }
    if (m_strSavePath.isEmpty()) return;
    EndWithSlash(m_strSavePath);
    m_bSavePathReady = TRUE;
    SaveLastSavePath();
}

BOOL CDownloaderDlg::AskContinueLastPath() {
    const QString strText =
        QStringLiteral("上次下载保存路径“") + m_strSavePath + QStringLiteral("”，是否继续上次下载？");
    return ShowMessageBox(this, strText, AppTitle(), MB_YESNO) == IDYES;
}

void CDownloaderDlg::BrowseForSavePath() {
    const QString strFolder = BrowseForFolder(this, QStringLiteral("设置下载保存的路径"));
    if (!strFolder.isEmpty()) m_strSavePath = strFolder;
}

BOOL CDownloaderDlg::CheckDiskSpace() {
    const long long nFree =
        m_pfnFreeDiskBytes ? m_pfnFreeDiskBytes(m_strSavePath) : FreeDiskBytes(m_strSavePath);
    // Unknown free space passes: the folder's volume cannot be asked, and a full
    // disk is still reported by the download itself.
    if (nFree < 0) return TRUE;
    if (static_cast<double>(static_cast<unsigned long long>(nFree)) < m_dTotalSize) {
        const float fGB = static_cast<float>(m_dTotalSize / 1073741824.0);
        AppMessageBox(QString::asprintf("需要%.2fGB空间，当前磁盘空间不足，请保存到其他盘！",
                                        static_cast<double>(fGB)),
                      MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

void CDownloaderDlg::StartNextTorrent() {
    const int nIndex = m_nNextTorrent;
    if (nIndex >= static_cast<int>(m_vecTorrents.size()) || !m_session) return;
    m_pActiveTorrent = m_vecTorrents[nIndex];
    m_nNextTorrent = nIndex + 1;

    lt::add_torrent_params params;
    // The session gets its own copy: it may change its metainfo object on its
    // threads while the window reads this one.
    params.ti = std::make_shared<lt::torrent_info>(*m_pActiveTorrent);
    params.save_path = WideToUtf8(m_strSavePath);
    params.storage_mode = lt::storage_mode_sparse;
    params.flags |= lt::torrent_flags::paused | lt::torrent_flags::auto_managed;
    params.flags &= ~lt::torrent_flags::duplicate_is_error;

    lt::error_code ec;
    const lt::torrent_handle handle = m_session->add_torrent(std::move(params), ec);
    {
        std::lock_guard lock(m_torrentLock);
        m_torrentHandle = handle;
    }
    if (!handle.is_valid()) return;
    try {
        handle.set_max_connections(kTorrentMaxConnections);
        handle.set_max_uploads(-1);
        handle.set_download_limit(0);
    } catch (const std::exception&) {
        // The torrent was removed in the meantime; nothing to limit.
    }
}

lt::torrent_handle CDownloaderDlg::ActiveTorrentHandle() {
    std::lock_guard lock(m_torrentLock);
    return m_torrentHandle;
}
