#include "app/DownloaderDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "platform/ModalQuestions.h"
#include "platform/Process.h"
#include "platform/Shell.h"

namespace {

struct ControlPlace {
    int nID;
    int x, y, cx, cy;
};

// Pixel layout of the main window's controls.
constexpr ControlPlace kButtons[] = {
    {IDC_BTN_START, 512, 354, 140, 52},   {IDC_BTN_SETTING, 586, 316, 68, 28},
    {IDC_BTN_SAVEPATH, 511, 316, 68, 28}, {IDC_BTN_CONNECTION, 435, 380, 68, 28},
    {IDC_BTN_CLOSE, 624, 36, 20, 17},     {IDC_BTN_MINIMIZE, 567, 36, 20, 17},
};
constexpr ControlPlace kProgress = {IDC_PROGRESS, 182, 352, 319, 23};
constexpr ControlPlace kTip = {IDC_STATIC_TIP, 42, 324, 470, 18};
constexpr ControlPlace kStatus = {IDC_STATIC_STATUS, 42, 356, 132, 18};

constexpr int kSkinWidth = 700;
constexpr int kSkinHeight = 492;

QString StartFaceText(int nFirstBitmap) {
    switch (nFirstBitmap) {
        case IDB_BTN_PAUSE: return QStringLiteral("暂停");
        case IDB_BTN_CONTINUE: return QStringLiteral("继续");
        case IDB_BTN_INSTALL: return QStringLiteral("安装");
        default: return QStringLiteral("开始");
    }
}

}  // namespace

CDownloaderDlg::CDownloaderDlg(CDownloadEngine& engine, QWidget* pParent)
    : CDialogBase(pParent), m_engine(engine) {
    m_hIcon = QIcon(QStringLiteral(":/icon/128"));
    m_btnStart = AddControl(IDC_BTN_START, new QPushButton(QStringLiteral("Start"), this));
    m_btnSetting = AddControl(IDC_BTN_SETTING, new QPushButton(QStringLiteral("Setting"), this));
    m_btnSavePath = AddControl(IDC_BTN_SAVEPATH, new QPushButton(QStringLiteral("Save Path"), this));
    m_btnConnection =
        AddControl(IDC_BTN_CONNECTION, new QPushButton(QStringLiteral("Connection"), this));
    m_btnClose = AddControl(IDC_BTN_CLOSE, new QPushButton(QStringLiteral("Close"), this));
    m_btnMinimize = AddControl(IDC_BTN_MINIMIZE, new QPushButton(QStringLiteral("Minimize"), this));
    m_progress = AddControl(IDC_PROGRESS, new QProgressBar(this));
    m_staticTip = AddControl(IDC_STATIC_TIP, new QLabel(QStringLiteral("Tip"), this));
    m_staticStatus = AddControl(IDC_STATIC_STATUS, new QLabel(QStringLiteral("Status"), this));

    connect(m_btnStart, &QPushButton::clicked, this, [this] { OnBnClickedStart(); });
    connect(m_btnSavePath, &QPushButton::clicked, this, [this] { OnBnClickedSavePath(); });
    connect(m_btnClose, &QPushButton::clicked, this, [this] { OnBnClickedClose(); });
    connect(m_btnMinimize, &QPushButton::clicked, this, [this] { OnBnClickedMinimize(); });

    connect(&m_engine, &CDownloadEngine::statusTextChanged, this, [this](const QString& s) {
        m_staticStatus->setText(s);
        InvalidateControl(IDC_STATIC_STATUS);
    });
    connect(&m_engine, &CDownloadEngine::tipTextChanged, this, [this](const QString& s) {
        m_staticTip->setText(s);
        InvalidateControl(IDC_STATIC_TIP);
    });
    connect(&m_engine, &CDownloadEngine::progressChanged, this, [this](int n) {
        m_progress->setValue(n);
        InvalidateControl(IDC_PROGRESS);
    });
    connect(&m_engine, &CDownloadEngine::startFaceChanged, this, &CDownloaderDlg::OnStartFaceChanged);
    connect(&m_engine, &CDownloadEngine::questionNeeded, this, &CDownloaderDlg::OnQuestionNeeded);
    connect(&m_engine, &CDownloadEngine::installerLaunched, this, [this] { close(); });
}

CDownloaderDlg::~CDownloaderDlg() = default;

BOOL CDownloaderDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    setWindowTitle(QStringLiteral("ZQ3官方下载器"));
    setFixedSize(kSkinWidth, kSkinHeight);

    for (const ControlPlace* p : {&kProgress, &kTip, &kStatus})
        GetDlgItem(p->nID)->setGeometry(p->x, p->y, p->cx, p->cy);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);

    m_staticStatus->setText(QStringLiteral("下载状态：未开始"));
    m_staticTip->setText(QStringLiteral("请点击“开始”按钮，并按提示设置您要保存的路径！"));

    for (const ControlPlace& p : kButtons) GetDlgItem(p.nID)->setGeometry(p.x, p.y, p.cx, p.cy);
    SetStartFace(IDB_BTN_START);
    return TRUE;
}

void CDownloaderDlg::OnQuestionNeeded(CDownloadEngine::Question question, const QString& strText) {
    switch (question) {
        case CDownloadEngine::QUESTION_CONTINUE_LAST_PATH:
            m_engine.AnswerContinueLastPath(ShowMessageBox(this, strText, AppTitle(), MB_YESNO) ==
                                            IDYES);
            break;
        case CDownloadEngine::QUESTION_BROWSE_FOLDER:
            m_engine.AnswerFolderBrowser(BrowseForFolder(this, strText));
            break;
        case CDownloadEngine::QUESTION_INSTALL:
            m_engine.AnswerInstall(ShowMessageBox(this, strText, QStringLiteral("安装提示"),
                                                  MB_YESNO | MB_ICONQUESTION) == IDYES);
            break;
        case CDownloadEngine::QUESTION_NOTICE:
            AppMessageBox(strText, MB_OK | MB_ICONEXCLAMATION);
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
    m_btnStart->setText(StartFaceText(nFirstBitmap));
}

void CDownloaderDlg::InvalidateControl(int nID) {
    if (QWidget* pControl = GetDlgItem(nID)) repaint(pControl->geometry());
}

void CDownloaderDlg::OnBnClickedStart() {
    if (m_engine.IsInstalling()) return;
    m_engine.Start();
}

void CDownloaderDlg::OnBnClickedSavePath() {
    if (m_engine.DownloadState() == DS_IDLE) m_engine.ChooseSavePath();
    else ShellOpen(m_engine.SavePath());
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
    ExitProcess(0);
}

// WM_CLOSE from anywhere: a second's pause, then the cancel command is posted;
// when the event loop gets to it, the window ends and with it the process.
void CDownloaderDlg::closeEvent(QCloseEvent* e) {
    Sleep(1000);
    e->ignore();
    QMetaObject::invokeMethod(this, [this] { OnCancel(); }, Qt::QueuedConnection);
}

void CDownloaderDlg::OnDestroy() { ExitProcess(0); }
