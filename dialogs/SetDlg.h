#pragma once
#include <QPixmap>

#include "platform/DialogBase.h"

class CBitmapButtonEx;
class CDownloadEngine;
class QLabel;
class QLineEdit;

// The limits last accepted by the settings dialog, KB/s; 0 = no limit. They live
// for the process only and start at 0, as the engine's limits start unlimited.
extern int g_nDownloadLimitKB;
extern int g_nUploadLimitKB;

// The skinned rate-limit dialog: shows both limits (or "无限速"), steps them with
// the arrow buttons, and on confirmation (Enter or the close cross) hands them to
// the engine and remembers them. Escape and the window's close discard the input.
class CSetDlg : public CDialogBase {
    Q_OBJECT
public:
    CSetDlg(CDownloadEngine& engine, QWidget* pParent = nullptr);

    void OnBnClickedClose();
    void OnBnClickedDownloadInc();
    void OnBnClickedDownloadDec();
    void OnBnClickedUploadInc();
    void OnBnClickedUploadDec();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnClose();
    void StepEdit(QLineEdit* pEdit, int nDelta);

    QLineEdit* m_editUpload;
    QLineEdit* m_editDownload;
    CBitmapButtonEx* m_btnDownloadInc;
    CBitmapButtonEx* m_btnDownloadDec;
    CBitmapButtonEx* m_btnUploadInc;
    CBitmapButtonEx* m_btnUploadDec;
    QPixmap m_bmpSkin;
    CBitmapButtonEx* m_btnClose;
    CDownloadEngine& m_engine;
    int* m_pnUploadLimitKB;
    int* m_pnDownloadLimitKB;
    QLabel* m_staticDownloadUnit;
    QLabel* m_staticUploadUnit;
    QString m_strDownloadLimit;
    QString m_strUploadLimit;
};
