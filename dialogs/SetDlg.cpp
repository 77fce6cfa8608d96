/*
 * Shows the two rate limits as editable texts and applies them when the dialog is confirmed. The
 * constructor builds the controls and prepares the texts from the remembered limits; OnInitDialog
 * then places the controls, gives the buttons their faces and puts the texts into the edits. The
 * arrow buttons change only the text of an edit, so nothing reaches the engine before OnOK parses
 * both edits. The accepted values go to the engine and into the two globals, from which the next
 * dialog starts.
 */
#include "dialogs/SetDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "res/Resource.h"
#include "controls/BitmapButtonEx.h"
#include "controls/SkinDragger.h"
#include "controls/SkinRegion.h"
#include "controls/SkinWindow.h"
#include "dialogs/LimitText.h"
#include "engine/DownloadEngine.h"

// Read when a dialog is constructed and written through its pointers in OnOK and OnClose. The
// starting 0 makes the first dialog show the unlimited text.
int g_nDownloadLimitKB = 0;
int g_nUploadLimitKB = 0;

namespace {

const QColor kTextColour(0, 239, 255);
const QColor kEditBackground(8, 8, 8);

QLineEdit* NewLimitEdit(QWidget* pParent) {
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setFrame(false);  // the skin draws the box around it
    QPalette pal = pEdit->palette();
    // Each colour group is set, because a change to one leaves the others with their former
    // colours, and the edit would then look different once the window loses focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Text, kTextColour);
        pal.setColor(group, QPalette::Base, kEditBackground);
    }
    pEdit->setPalette(pal);
    return pEdit;
}

QLabel* NewUnitLabel(QWidget* pParent) {
    auto* pLabel = new QLabel(QStringLiteral("KB/s"), pParent);
    pLabel->setAutoFillBackground(false);  // drawn over the skin
    QPalette pal = pLabel->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::WindowText, kTextColour);
    pLabel->setPalette(pal);
    // The label is later only moved, not resized, so it takes the size of its text here.
    pLabel->adjustSize();
    return pLabel;
}

// Moves a control to its top-left corner, then gives it its size.
void Place(QWidget* pControl, int x, int y, int cx, int cy) {
    pControl->move(x, y);
    pControl->resize(cx, cy);
}

}  // namespace

// The engine is kept by reference and used in OnOK, so it must outlive the dialog.
CSetDlg::CSetDlg(CDownloadEngine& engine, QWidget* pParent)
    : CDialogBase(pParent), m_engine(engine) {
    setFont(QFont(QStringLiteral("宋体"), 9));
    // The skin's title, for the window list and assistive technology.
    setWindowTitle(QStringLiteral("限速设置"));
    // Created in tab order: the download row, the upload row, the close cross.
    m_editDownload = AddControl(IDC_EDIT_DOWNLOAD_LIMIT, NewLimitEdit(this));
    m_btnDownloadInc = AddControl(IDC_BTN_DOWNLOAD_INC, new CBitmapButtonEx(this));
    m_btnDownloadDec = AddControl(IDC_BTN_DOWNLOAD_DEC, new CBitmapButtonEx(this));
    m_editUpload = AddControl(IDC_EDIT_UPLOAD_LIMIT, NewLimitEdit(this));
    m_btnUploadInc = AddControl(IDC_BTN_UPLOAD_INC, new CBitmapButtonEx(this));
    m_btnUploadDec = AddControl(IDC_BTN_UPLOAD_DEC, new CBitmapButtonEx(this));
    m_btnClose = AddControl(IDC_BTN_SET_CLOSE, new CBitmapButtonEx(this));
    m_staticDownloadUnit = AddControl(IDC_STATIC_DOWNLOAD_UNIT, NewUnitLabel(this));
    m_staticUploadUnit = AddControl(IDC_STATIC_UPLOAD_UNIT, NewUnitLabel(this));

    // The row captions are artwork: the edits and buttons are named after them.
    const QString strLimitRule = QStringLiteral("单位 KB/s；1 到 10240 之外为无限速");
    m_editDownload->setAccessibleName(QStringLiteral("下载速度"));
    m_editDownload->setAccessibleDescription(strLimitRule);
    m_editUpload->setAccessibleName(QStringLiteral("上传速度"));
    m_editUpload->setAccessibleDescription(strLimitRule);
    m_btnDownloadInc->SetAccessibleTexts(QStringLiteral("下载速度加 5"));
    m_btnDownloadDec->SetAccessibleTexts(QStringLiteral("下载速度减 5"));
    m_btnUploadInc->SetAccessibleTexts(QStringLiteral("上传速度加 5"));
    m_btnUploadDec->SetAccessibleTexts(QStringLiteral("上传速度减 5"));
    m_btnClose->SetAccessibleTexts(QStringLiteral("关闭"), QStringLiteral("应用限速并关闭"));

    // The pointers aim at variables that live as long as the process, so they stay valid, and a
    // dialog constructed later sees what this one stored.
    m_pnUploadLimitKB = &g_nUploadLimitKB;
    m_pnDownloadLimitKB = &g_nDownloadLimitKB;
    // A limit of 0 becomes the unlimited text, and ParseLimitText turns that text back into 0, so
    // OnClose can recover the number from it.
    m_strDownloadLimit = LimitKBText(*m_pnDownloadLimitKB);
    m_strUploadLimit = LimitKBText(*m_pnUploadLimitKB);

    connect(m_btnClose, &QAbstractButton::clicked, this, &CSetDlg::OnBnClickedClose);
    connect(m_btnDownloadInc, &QAbstractButton::clicked, this, &CSetDlg::OnBnClickedDownloadInc);
    connect(m_btnDownloadDec, &QAbstractButton::clicked, this, &CSetDlg::OnBnClickedDownloadDec);
    connect(m_btnUploadInc, &QAbstractButton::clicked, this, &CSetDlg::OnBnClickedUploadInc);
    connect(m_btnUploadDec, &QAbstractButton::clicked, this, &CSetDlg::OnBnClickedUploadDec);
    new CSkinDragger(this);
}

BOOL CSetDlg::OnInitDialog() {
    CDialogBase::OnInitDialog();
    // Skin size, centred on the work area (not on the owner), then the shape.
    SkinWindowSetup(this, m_bmpSkin, IDB_SKIN_SET);
    ApplySkinRegion(this, IDB_SKIN_SET);

    Place(m_btnClose, 285, 14, 20, 17);
    Place(m_editUpload, 90, 111, 98, 25);
    Place(m_editDownload, 90, 64, 98, 25);
    Place(m_btnDownloadInc, 193, 63, 27, 12);
    Place(m_btnDownloadDec, 193, 78, 27, 12);
    Place(m_btnUploadInc, 193, 110, 27, 12);
    Place(m_btnUploadDec, 193, 125, 27, 12);
    m_staticDownloadUnit->move(225, 68);
    m_staticUploadUnit->move(225, 115);

    m_btnDownloadDec->SetFaces(IDB_ARROW_DOWN);
    m_btnUploadDec->SetFaces(IDB_ARROW_DOWN);
    m_btnDownloadInc->SetFaces(IDB_ARROW_UP);
    m_btnUploadInc->SetFaces(IDB_ARROW_UP);
    m_btnClose->SetFaces(IDB_BTN_CLOSE);

    m_editDownload->setText(m_strDownloadLimit);
    m_editUpload->setText(m_strUploadLimit);
    return TRUE;
}

void CSetDlg::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    PaintSkinBackground(this, dc, IDB_SKIN_SET);
}

// The close cross takes the accepting path, so a click on it applies the limits; discarding goes
// through closeEvent.
void CSetDlg::OnBnClickedClose() { OnOK(); }

void CSetDlg::OnBnClickedDownloadInc() { StepEdit(m_editDownload, kLimitStepKB); }
void CSetDlg::OnBnClickedDownloadDec() { StepEdit(m_editDownload, -kLimitStepKB); }
void CSetDlg::OnBnClickedUploadInc() { StepEdit(m_editUpload, kLimitStepKB); }
void CSetDlg::OnBnClickedUploadDec() { StepEdit(m_editUpload, -kLimitStepKB); }

// Works from the text now in the edit, so a typed value that is not yet confirmed steps too: 100
// becomes 105, and 12abc becomes 17.
void CSetDlg::StepEdit(QLineEdit* pEdit, int nDelta) {
    pEdit->setText(StepLimitText(pEdit->text(), nDelta));
    // Draws the new text at once instead of waiting for the event loop to deliver a paint event.
    pEdit->repaint();
}

void CSetDlg::OnOK() {
    // Anything outside 1..10240 KB/s means no limit; the engine counts 1000 bytes a KB.
    const int nDownloadKB = AcceptedLimitKB(ParseLimitText(m_editDownload->text()));
    const int nUploadKB = AcceptedLimitKB(ParseLimitText(m_editUpload->text()));
    // An accepted 500 is passed on as 500000, and 0 as -1 for no limit. The largest product, 10240
    // times 1000, is 10240000 and fits an int.
    m_engine.SetRateLimits(nDownloadKB > 0 ? nDownloadKB * 1000 : -1,
                           nUploadKB > 0 ? nUploadKB * 1000 : -1);
    *m_pnDownloadLimitKB = nDownloadKB;
    *m_pnUploadLimitKB = nUploadKB;
    m_strDownloadLimit = m_editDownload->text();
    m_strUploadLimit = m_editUpload->text();
    // The base method comes last, so the limits are already handed over and stored when it runs.
    CDialogBase::OnOK();
}

void CSetDlg::closeEvent(QCloseEvent* e) {
    OnClose();
    CDialogBase::closeEvent(e);  // ends the dialog as cancelled
}

// The window's close discards the typed values: the remembered limits are read
// back from the texts prepared at construction, which leaves them as they were.
void CSetDlg::OnClose() {
    *m_pnUploadLimitKB = ParseLimitText(m_strUploadLimit);
    *m_pnDownloadLimitKB = ParseLimitText(m_strDownloadLimit);
}
