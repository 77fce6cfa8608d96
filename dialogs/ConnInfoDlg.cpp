#include "dialogs/ConnInfoDlg.h"

#include <QPainter>
#include <QTimerEvent>

#include "res/Resource.h"
#include "controls/BitmapButtonEx.h"
#include "controls/SkinDragger.h"
#include "controls/SkinRegion.h"
#include "controls/SkinWindow.h"
#include "dialogs/ListCtrlCl.h"
#include "engine/DownloadEngine.h"

namespace {

// Moves a control to its top-left corner, then gives it its size.
void Place(QWidget* pControl, int x, int y, int cx, int cy) {
    pControl->move(x, y);
    pControl->resize(cx, cy);
}

}  // namespace

CConnInfoDlg::CConnInfoDlg(CDownloadEngine& engine, QWidget* pParent)
    : CDialogBase(pParent), m_engine(engine) {
    setFont(QFont(QStringLiteral("宋体"), 9));
    // The skin's title, for the window list and assistive technology.
    setWindowTitle(QStringLiteral("连接信息"));
    m_btnClose = AddControl(IDC_BTN_CONN_CLOSE, new CBitmapButtonEx(this));
    m_btnCloseX = AddControl(IDC_BTN_CONN_CLOSE_X, new CBitmapButtonEx(this));
    m_btnCloseX->hide();  // made without the visible style, never shown
    m_listPeers = AddControl(IDC_LIST_PEERS, new CListCtrlCl(this));
    m_btnClose->SetAccessibleTexts(QStringLiteral("关闭"));
    m_btnCloseX->SetAccessibleTexts(QStringLiteral("关闭"));
    m_listPeers->setAccessibleName(QStringLiteral("连接列表"));
    // Both close buttons confirm.
    connect(m_btnClose, &QAbstractButton::clicked, this, &CConnInfoDlg::OnBnClickedClose);
    connect(m_btnCloseX, &QAbstractButton::clicked, this, &CConnInfoDlg::OnBnClickedClose);
    connect(&m_engine, &CDownloadEngine::peerRowsReady, this, &CConnInfoDlg::OnPeerRowsReady);
    new CSkinDragger(this);
}

BOOL CConnInfoDlg::OnInitDialog() {
    CDialogBase::OnInitDialog();
    // Skin size, centred on the work area (not on the owner), then the shape.
    SkinWindowSetup(this, m_bmpSkin, IDB_SKIN_CONN);
    ApplySkinRegion(this, IDB_SKIN_CONN);

    Place(m_btnClose, 217, 370, 152, 48);
    Place(m_btnCloseX, 565, 11, 20, 20);
    Place(m_listPeers, 16, 61, 523, 280);

    m_listPeers->SetBkColor(QColor(16, 48, 48));
    m_listPeers->m_ctlHeader->m_crTitle = QColor(255, 255, 255);
    m_listPeers->m_crCellText = QColor(214, 227, 231);
    // One flat header colour.
    m_listPeers->m_ctlHeader->m_nTopRed = 16;
    m_listPeers->m_ctlHeader->m_nTopGreen = 56;
    m_listPeers->m_ctlHeader->m_nTopBlue = 66;
    m_listPeers->m_ctlHeader->m_nShadeStep = 0;

    m_btnClose->SetFaces(IDB_BTN_CONN_CLOSE);
    m_btnCloseX->SetFaces(IDB_BTN_CLOSE);

    m_listPeers->AddColumn(0, QStringLiteral("IP"));
    m_listPeers->AddColumn(1, QStringLiteral("上传速率"));
    m_listPeers->AddColumn(2, QStringLiteral("下载速度"));
    m_listPeers->AddColumn(3, QStringLiteral("对方已完成"));
    m_listPeers->AddColumn(4, QStringLiteral("客户端"));

    m_nTimerId = startTimer(kRefreshIntervalMs);
    RefreshPeerList();
    return TRUE;
}

void CConnInfoDlg::OnDestroy() {
    // The timer ends with the window.
    if (m_nTimerId) killTimer(m_nTimerId);
    m_nTimerId = 0;
}

void CConnInfoDlg::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    PaintSkinBackground(this, dc, IDB_SKIN_CONN);
}

void CConnInfoDlg::OnBnClickedClose() { OnOK(); }

void CConnInfoDlg::timerEvent(QTimerEvent* e) {
    if (e->timerId() == m_nTimerId) OnTimer();
    else CDialogBase::timerEvent(e);
}

void CConnInfoDlg::OnTimer() { RefreshPeerList(); }

void CConnInfoDlg::RefreshPeerList() {
    // The download moves from torrent to torrent while the dialog is open.
    m_torrentHandle = m_engine.ActiveTorrentHandle();
    if (!m_torrentHandle.is_valid()) {
        // No torrent yet, or it no longer exists: an empty list.
        FillPeerList({});
        return;
    }
    m_engine.RequestPeerRows(m_torrentHandle);
}

void CConnInfoDlg::OnPeerRowsReady(const lt::torrent_handle& h, const QList<CPeerRow>& rows) {
    if (h != m_torrentHandle) return;  // an earlier refresh's torrent, or someone else's
    FillPeerList(rows);
}

// All rows go and come again: the selection and the scroll position go with them.
void CConnInfoDlg::FillPeerList(const QList<CPeerRow>& rows) {
    m_listPeers->DeleteAllItems();
    for (int i = 0; i < rows.size(); ++i) {
        const CPeerRow& row = rows.at(i);
        m_listPeers->InsertItem(i, row.strAddress);
        m_listPeers->SetItemText(i, 1, row.strUpRate);
        m_listPeers->SetItemText(i, 2, row.strDownRate);
        m_listPeers->SetItemText(i, 3, row.strProgress);
        m_listPeers->SetItemText(i, 4, row.strClient);
    }
    Q_EMIT peerListRefreshed();
}
