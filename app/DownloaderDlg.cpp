#include "app/DownloaderDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>

#include "app/WebPanel.h"
#include "app/WidestLineTexts.h"
#include "controls/BitmapButtonEx.h"
#include "controls/FittingFont.h"
#include "controls/ProgressCtrlEx.h"
#include "controls/SkinDragger.h"
#include "controls/SkinRegion.h"
#include "controls/SkinWindow.h"
#include "controls/StatusLine.h"
#include "dialogs/ConnInfoDlg.h"
#include "dialogs/SetDlg.h"
#include "engine/PageNotifications.h"
#include "platform/ModalQuestions.h"
#include "platform/Process.h"
#include "platform/Shell.h"

namespace {

struct ControlPlace {
    int nID;
    int x, y, cx, cy;
};

// The pixel layout, in the order it is applied: each control is moved, then
// sized, and comes to the top, so the last one placed lies above the others.
constexpr ControlPlace kLayout[] = {
    {IDC_PROGRESS, 182, 352, 319, 23},      {IDC_STATIC_TIP, 42, 324, 470, 18},
    {IDC_STATIC_STATUS, 42, 356, 132, 18},  {IDC_BTN_START, 512, 354, 140, 52},
    {IDC_BTN_SETTING, 586, 316, 68, 28},    {IDC_BTN_SAVEPATH, 511, 316, 68, 28},
    {IDC_BTN_CONNECTION, 435, 380, 68, 28}, {IDC_BTN_CLOSE, 624, 36, 20, 17},
    {IDC_BTN_MINIMIZE, 567, 36, 20, 17},
};
constexpr QRect kWebPanelRect(27, 459, 334, 12);

// The window template's font, which the two status lines use.
QFont TemplateFont() {
    QFont font(QStringLiteral("微软雅黑"));
    font.setPointSize(9);
    font.setWeight(QFont::Normal);
    return font;
}

// The template's face by both its names, then sans faces that stand in for it.
const QStringList kLineFaces = {
    QStringLiteral("微软雅黑"),         QStringLiteral("Microsoft YaHei"),
    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
    QStringLiteral("Source Han Sans SC"),  QStringLiteral("SimHei"),
};
constexpr int kMinLinePixels = 9;

QRect LayoutRect(int nID) {
    for (const ControlPlace& p : kLayout)
        if (p.nID == nID) return QRect(p.x, p.y, p.cx, p.cy);
    return QRect();
}

// The status lines' font: the template's face and size where the system has the
// face and the longest texts of the lines fit them at that size, else the size
// and face, measured on this system, at which they do. The tip line's last column
// lies under the Save Path button.
QFont StatusLinesFont() {
    const QRect tip = LayoutRect(IDC_STATIC_TIP);
    const QRect status = LayoutRect(IDC_STATIC_STATUS);
    const int nTipRoom = LayoutRect(IDC_BTN_SAVEPATH).left() - tip.left();
    return FittingFont(TemplateFont(), kLineFaces,
                       {{WidestTipTexts(), nTipRoom, tip.height()},
                        {WidestStatusTexts(), status.width(), status.height()}},
                       kMinLinePixels);
}

// What each face of the Start button says to assistive technology: the word on
// the face and what pressing does.
struct StartFaceText {
    int nFirstBitmap;
    const char16_t* pszName;
    const char16_t* pszDescription;
};
constexpr StartFaceText kStartFaceTexts[] = {
    {IDB_BTN_START, u"开始", u"开始下载"},
    {IDB_BTN_PAUSE, u"暂停", u"暂停下载"},
    {IDB_BTN_CONTINUE, u"继续", u"继续下载"},
    {IDB_BTN_INSTALL, u"安装", u"运行安装程序"},
};

}  // namespace

CDownloaderDlg::CDownloaderDlg(CDownloadEngine& engine, QWidget* pParent)
    : CDialogBase(pParent), m_engine(engine) {
    // Captionless and borderless, with its own taskbar entry and window menu.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint);
    m_hIcon = QIcon(QStringLiteral(":/icon/128"));
    // Made in tab order: the top of the stacking order (Minimize) takes the focus first.
    m_btnMinimize = AddControl(IDC_BTN_MINIMIZE, new CBitmapButtonEx(this));
    m_btnClose = AddControl(IDC_BTN_CLOSE, new CBitmapButtonEx(this));
    m_btnConnection = AddControl(IDC_BTN_CONNECTION, new CBitmapButtonEx(this));
    m_btnSavePath = AddControl(IDC_BTN_SAVEPATH, new CBitmapButtonEx(this));
    m_btnSetting = AddControl(IDC_BTN_SETTING, new CBitmapButtonEx(this));
    m_btnStart = AddControl(IDC_BTN_START, new CBitmapButtonEx(this));
    const QFont lineFont = StatusLinesFont();
    m_staticStatus = AddControl(IDC_STATIC_STATUS, new CStatusLine(lineFont, this));
    m_staticTip = AddControl(IDC_STATIC_TIP, new CStatusLine(lineFont, this));
    m_progress = AddControl(IDC_PROGRESS, new CProgressCtrlEx(this));

    // The buttons' labels are artwork: their names for assistive technology.
    m_btnSetting->SetAccessibleTexts(QStringLiteral("设置"), QStringLiteral("设置下载和上传的限速"));
    m_btnSavePath->SetAccessibleTexts(QStringLiteral("保存路径"),
                                      QStringLiteral("选择保存路径；下载开始后打开保存文件夹"));
    m_btnConnection->SetAccessibleTexts(QStringLiteral("连接信息"), QStringLiteral("查看当前下载的连接"));
    m_btnMinimize->SetAccessibleTexts(QStringLiteral("最小化"));
    m_btnClose->SetAccessibleTexts(QStringLiteral("关闭"), QStringLiteral("退出下载器"));
    m_progress->setAccessibleName(QStringLiteral("下载进度"));

    connect(m_btnStart, &QAbstractButton::clicked, this, [this] { OnBnClickedStart(); });
    connect(m_btnSetting, &QAbstractButton::clicked, this, [this] { OnBnClickedSetting(); });
    connect(m_btnSavePath, &QAbstractButton::clicked, this, [this] { OnBnClickedSavePath(); });
    connect(m_btnConnection, &QAbstractButton::clicked, this, [this] { OnBnClickedConnection(); });
    connect(m_btnClose, &QAbstractButton::clicked, this, [this] { OnBnClickedClose(); });
    connect(m_btnMinimize, &QAbstractButton::clicked, this, [this] { OnBnClickedMinimize(); });

    connect(&m_engine, &CDownloadEngine::statusTextChanged, this,
            [this](const QString& s) { SetStatusLine(m_staticStatus, IDC_STATIC_STATUS, s); });
    connect(&m_engine, &CDownloadEngine::tipTextChanged, this,
            [this](const QString& s) { SetStatusLine(m_staticTip, IDC_STATIC_TIP, s); });
    connect(&m_engine, &CDownloadEngine::progressChanged, this, [this](int nPercent) {
        m_progress->SetPos(nPercent);
        InvalidateControl(IDC_PROGRESS);
    });
    connect(&m_engine, &CDownloadEngine::startFaceChanged, this, &CDownloaderDlg::OnStartFaceChanged);
    connect(&m_engine, &CDownloadEngine::questionNeeded, this, &CDownloaderDlg::OnQuestionNeeded);
    // The setup program runs: the window closes, which ends the process.
    connect(&m_engine, &CDownloadEngine::installerLaunched, this, [this] { close(); });
}

CDownloaderDlg::~CDownloaderDlg() = default;

BOOL CDownloaderDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    SkinWindowSetup(this, m_bmpSkin, IDB_SKIN_MAIN);  // skin size, centred on the work area

    auto place = [this](const ControlPlace& p) {
        QWidget* pControl = GetDlgItem(p.nID);
        pControl->move(p.x, p.y);
        pControl->resize(p.cx, p.cy);
        pControl->raise();
    };
    for (int i = 0; i < 3; ++i) place(kLayout[i]);  // the bar and the two status lines
    m_progress->SetPos(0);

    m_staticStatus->SetText(QStringLiteral("下载状态：未开始"));
    m_staticTip->SetText(QStringLiteral("请点击“开始”按钮，并按提示设置您要保存的路径！"));
    setWindowTitle(QStringLiteral("ZQ3官方下载器"));

    for (int i = 3; i < int(std::size(kLayout)); ++i) place(kLayout[i]);  // the buttons
    InitSkin();
    ApplySkinRegion(this, IDB_SKIN_MAIN);  // under the wait cursor
    m_pDragger = new CSkinDragger(this, true);
    m_progress->SetRange(0, 100);
    return TRUE;
}

void CDownloaderDlg::InitSkin() {
    m_progress->SetBarBitmap(IDB_PROGRESS_FILL);
    m_progress->SetBkColor(QColor(8, 8, 8));
    SetStartFace(IDB_BTN_START);
    for (auto [pButton, nFirst] : {std::pair{m_btnSetting, IDB_BTN_SETTING},
                                   {m_btnSavePath, IDB_BTN_SAVEPATH},
                                   {m_btnConnection, IDB_BTN_CONNECTION},
                                   {m_btnMinimize, IDB_BTN_MINIMIZE},
                                   {m_btnClose, IDB_BTN_CLOSE}})
        pButton->SetFaces(nFirst);
}

void CDownloaderDlg::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    PaintSkinBackground(this, dc, IDB_SKIN_MAIN);
}

void CDownloaderDlg::showEvent(QShowEvent* e) {
    CDialogBase::showEvent(e);
    if (!m_webPanel) OnShowWindow();
}

// The web panel: made once, when the window is first shown, above every control.
void CDownloaderDlg::OnShowWindow() {
    m_webPanel = new CmyDHtml(this);
    m_webPanel->setGeometry(kWebPanelRect);
    m_webPanel->raise();
    m_webPanel->show();
    m_webPanel->Navigate(LinksPageUrl());
}

void CDownloaderDlg::OnQuestionNeeded(CDownloadEngine::Question question, const QString& strText) {
    m_pendingQuestions.append({question, strText});
    if (m_bAsking) return;  // asked when the box on screen is answered
    m_bAsking = true;
    while (!m_pendingQuestions.isEmpty()) {
        const auto [next, text] = m_pendingQuestions.takeFirst();
        AskQuestion(next, text);
    }
    m_bAsking = false;
}

// A question belongs to the topmost open window of the program (the connection
// or the settings dialog while one is open), so that the window system keeps it
// above every one of them: a window stays above the window that owns it, but
// windows with the same owner are raised over one another by a click.
QWidget* CDownloaderDlg::QuestionOwner() {
    QWidget* pTop = QApplication::activeModalWidget();
    return pTop && pTop->isVisible() ? pTop : this;
}

void CDownloaderDlg::AskQuestion(CDownloadEngine::Question question, const QString& strText) {
    QWidget* pOwner = QuestionOwner();
    switch (question) {
        case CDownloadEngine::QUESTION_CONTINUE_LAST_PATH:
            m_engine.AnswerContinueLastPath(
                ShowMessageBox(pOwner, strText, AppTitle(), MB_YESNO) == IDYES);
            break;
        case CDownloadEngine::QUESTION_BROWSE_FOLDER:
            m_engine.AnswerFolderBrowser(BrowseForFolder(pOwner, strText));
            break;
        case CDownloadEngine::QUESTION_INSTALL:
            m_engine.AnswerInstall(ShowMessageBox(pOwner, strText, QStringLiteral("安装提示"),
                                                  MB_YESNO | MB_ICONQUESTION) == IDYES);
            break;
        // The application's own boxes: its title as caption, the exclamation icon.
        case CDownloadEngine::QUESTION_NOTICE:
            ShowMessageBox(pOwner, strText, AppTitle(), MB_OK | MB_ICONEXCLAMATION);
            break;
        case CDownloadEngine::QUESTION_TORRENT_ERROR:
            m_engine.AnswerTorrentError(ShowMessageBox(pOwner, strText, AppTitle(),
                                                       MB_YESNO | MB_ICONEXCLAMATION) == IDYES);
            break;
    }
}

void CDownloaderDlg::OnStartFaceChanged(CDownloadEngine::StartFace face) {
    switch (face) {
        case CDownloadEngine::FACE_START: SetStartFace(IDB_BTN_START); break;
        case CDownloadEngine::FACE_PAUSE: SetStartFace(IDB_BTN_PAUSE); break;
        case CDownloadEngine::FACE_CONTINUE: SetStartFace(IDB_BTN_CONTINUE); break;
        case CDownloadEngine::FACE_INSTALL: SetStartFace(IDB_BTN_INSTALL); break;
    }
    InvalidateControl(IDC_BTN_START);
}

void CDownloaderDlg::SetStartFace(int nFirstBitmap) {
    m_nStartFace = nFirstBitmap;
    m_btnStart->SetFaces(nFirstBitmap);
    for (const StartFaceText& face : kStartFaceTexts)
        if (face.nFirstBitmap == nFirstBitmap)
            m_btnStart->SetAccessibleTexts(QString::fromUtf16(face.pszName),
                                           QString::fromUtf16(face.pszDescription));
}

void CDownloaderDlg::SetStatusLine(CStatusLine* pLine, int nID, const QString& strText) {
    pLine->SetText(strText);
    InvalidateControl(nID);
}

void CDownloaderDlg::InvalidateControl(int nID) {
    if (QWidget* pControl = GetDlgItem(nID)) repaint(pControl->geometry());
}

void CDownloaderDlg::OnBnClickedStart() {
    if (m_engine.IsInstalling()) return;
    m_engine.Start();
}

void CDownloaderDlg::OnBnClickedSetting() {
    if (m_engine.IsInstalling()) return;
    CSetDlg dlg(m_engine, this);
    dlg.DoModal();
}

void CDownloaderDlg::OnBnClickedSavePath() {
    if (m_engine.DownloadState() == DS_IDLE) m_engine.ChooseSavePath();
    else ShellOpen(m_engine.SavePath());
}

void CDownloaderDlg::OnBnClickedConnection() {
    if (m_engine.IsInstalling()) return;
    if (!m_engine.ActiveTorrentHandle().is_valid()) return;  // no torrent yet
    CConnInfoDlg dlg(m_engine, this);
    dlg.DoModal();
}

void CDownloaderDlg::OnBnClickedMinimize() { showMinimized(); }

void CDownloaderDlg::OnBnClickedClose() {
    if (m_engine.IsInstalling() &&
        ShowMessageBox(this, QStringLiteral("客户端正在安装，您是否确定要退出？"),
                       QStringLiteral("退出提示"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    m_engine.StopMonitor();
    close();  // closeEvent: a second; the cancel it posts is not reached
    Sleep(1000);
    ExitAfterNotifications();
}

// Runs inside the system's last message to the process, which ends the process
// once it returns: the records are written and the process ends here, within the
// exit's bounds.
void CDownloaderDlg::OnEndSession() {
    m_engine.StopMonitor();
    ExitAfterNotifications();
}

// WM_CLOSE from anywhere: a second's pause, then the cancel command is posted;
// when the event loop gets to it, the window ends and with it the process.
void CDownloaderDlg::closeEvent(QCloseEvent* e) {
    Sleep(1000);
    e->ignore();
    QMetaObject::invokeMethod(this, [this] { OnCancel(); }, Qt::QueuedConnection);
}

void CDownloaderDlg::OnDestroy() { ExitAfterNotifications(); }

// Every exit ends here. The window goes at once, but the process stays until a
// notification to the publisher's server has ended and the torrents' resume
// records are written (each within its own bound), so that a quick exit cuts
// off neither. The engine reports nothing more.
void CDownloaderDlg::ExitAfterNotifications() {
    hide();
    m_engine.PrepareExit();
    disconnect(&m_engine, nullptr, this, nullptr);
    ExitProcessWhen([this] { return !m_engine.IsNotifying() && !m_engine.IsPreparingExit(); },
                    kOpenUrlTimeoutMs + 1000);
}
