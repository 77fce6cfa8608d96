#pragma once
#include <libtorrent/torrent_handle.hpp>

#include <QList>
#include <QPixmap>

#include "engine/PeerRows.h"
#include "platform/DialogBase.h"

class CBitmapButtonEx;
class CDownloadEngine;
class CListCtrlCl;

namespace lt = libtorrent;

// The skinned connection list: the peers and web seeds of the torrent that is
// active at each refresh, asked of the engine when the dialog opens and every 8
// seconds after, and shown in five columns. It follows the download from one
// torrent to the next; with no active torrent the list is empty. Read-only.
class CConnInfoDlg : public CDialogBase {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 8000;

    explicit CConnInfoDlg(CDownloadEngine& engine, QWidget* pParent = nullptr);

    void OnBnClickedClose();
    // Asks the engine for the peers of its active torrent; the table is rebuilt
    // when they come.
    void RefreshPeerList();

Q_SIGNALS:
    // The table has been rebuilt from an answer of the engine.
    void peerListRefreshed();

protected:
    BOOL OnInitDialog() override;
    void OnDestroy() override;
    void paintEvent(QPaintEvent* e) override;
    void timerEvent(QTimerEvent* e) override;
    void OnTimer();

private:
    void OnPeerRowsReady(const lt::torrent_handle& h, const QList<CPeerRow>& rows);
    void FillPeerList(const QList<CPeerRow>& rows);

    CBitmapButtonEx* m_btnClose;
    QPixmap m_bmpSkin;
    CBitmapButtonEx* m_btnCloseX;
    CListCtrlCl* m_listPeers;
    lt::torrent_handle m_torrentHandle;  // the torrent of the latest refresh
    CDownloadEngine& m_engine;
    int m_nTimerId = 0;
};
