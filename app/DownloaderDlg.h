#pragma once
#include <QIcon>
#include <QPixmap>

#include "res/Resource.h"
#include "controls/StatusLine.h"
#include "engine/DownloadEngine.h"
#include "platform/DialogBase.h"

class CBitmapButtonEx;
class CProgressCtrlEx;
class CSkinDragger;
class CmyDHtml;

// The main window: a captionless window of the skin's size and shape, with six
// bitmap buttons, two status lines, the progress bar and the web panel. It holds
// the engine by reference: the engine's signals drive the texts, the bar and the
// Start button's face, and the window asks every question the engine reports.
class CDownloaderDlg : public CDialogBase {
    Q_OBJECT
public:
    explicit CDownloaderDlg(CDownloadEngine& engine, QWidget* pParent = nullptr);
    ~CDownloaderDlg() override;

    // Repaints at once the part of the window under one child control: the skin
    // first, then the control.
    void InvalidateControl(int nID);
    // Gives the Start button the face set beginning at nFirstBitmap (132, 135, 138, 141).
    void SetStartFace(int nFirstBitmap);
    int StartFace() const { return m_nStartFace; }

    void OnBnClickedStart();
    void OnBnClickedSetting();
    void OnBnClickedSavePath();
    void OnBnClickedConnection();
    void OnBnClickedClose();
    void OnBnClickedMinimize();
    // The desktop session ends: the exit of the Close button, without its question
    // and its pauses, before the system ends the process.
    [[noreturn]] void OnEndSession();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}  // Enter does nothing in the main window
    void OnDestroy() override;
    void closeEvent(QCloseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void InitSkin();
    void OnShowWindow();
    void OnQuestionNeeded(CDownloadEngine::Question question, const QString& strText);
    void AskQuestion(CDownloadEngine::Question question, const QString& strText);
    QWidget* QuestionOwner();
    void OnStartFaceChanged(CDownloadEngine::StartFace face);
    void SetStatusLine(CStatusLine* pLine, int nID, const QString& strText);
    [[noreturn]] void ExitAfterNotifications();

public:
    QIcon m_hIcon;
    CBitmapButtonEx* m_btnStart = nullptr;
    CBitmapButtonEx* m_btnSetting = nullptr;
    CBitmapButtonEx* m_btnSavePath = nullptr;
    CBitmapButtonEx* m_btnConnection = nullptr;
    CBitmapButtonEx* m_btnClose = nullptr;
    CBitmapButtonEx* m_btnMinimize = nullptr;
    CProgressCtrlEx* m_progress = nullptr;
    CStatusLine* m_staticTip = nullptr;
    CStatusLine* m_staticStatus = nullptr;
    CmyDHtml* m_webPanel = nullptr;  // made when the window is first shown
    QPixmap m_bmpSkin;

private:
    CDownloadEngine& m_engine;
    CSkinDragger* m_pDragger = nullptr;
    // Questions wait for the one on screen: one box at a time, in order.
    bool m_bAsking = false;
    QList<std::pair<CDownloadEngine::Question, QString>> m_pendingQuestions;
    int m_nStartFace = IDB_BTN_START;
};
