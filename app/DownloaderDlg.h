#pragma once
#include <QIcon>

#include "app/Resource.h"
#include "engine/DownloadEngine.h"
#include "platform/DialogBase.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The main window: controls, layout, button handlers, exits, and the questions the
// engine reports. It holds the engine by reference; the engine's signals drive the
// texts, the progress bar and the Start button's face.
class CDownloaderDlg : public CDialogBase {
    Q_OBJECT
public:
    explicit CDownloaderDlg(CDownloadEngine& engine, QWidget* pParent = nullptr);
    ~CDownloaderDlg() override;

    // Repaints at once the part of the window under one child control.
    void InvalidateControl(int nID);
    // Gives the Start button the face set beginning at nFirstBitmap (132, 135, 138, 141).
    void SetStartFace(int nFirstBitmap);
    int StartFace() const { return m_nStartFace; }

    void OnBnClickedStart();
    void OnBnClickedSavePath();
    void OnBnClickedClose();
    void OnBnClickedMinimize();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}  // Enter does nothing in the main window
    void OnDestroy() override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnQuestionNeeded(CDownloadEngine::Question question, const QString& strText);
    void OnStartFaceChanged(CDownloadEngine::StartFace face);

public:
    QIcon m_hIcon;
    QPushButton* m_btnStart = nullptr;
    QPushButton* m_btnSetting = nullptr;
    QPushButton* m_btnSavePath = nullptr;
    QPushButton* m_btnConnection = nullptr;
    QPushButton* m_btnClose = nullptr;
    QPushButton* m_btnMinimize = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_staticTip = nullptr;
    QLabel* m_staticStatus = nullptr;

private:
    CDownloadEngine& m_engine;
    int m_nStartFace = IDB_BTN_START;
};
