#pragma once
#include <QDialog>
#include <QHash>

#include "platform/WinTypes.h"

// The dialog plumbing the windows are written against: controls known by their
// numeric ids, OnInitDialog before the first show, DoModal, and Enter / Escape
// routed to OnOK / OnCancel as each window defines them.
class CDialogBase : public QDialog {
    Q_OBJECT
public:
    explicit CDialogBase(QWidget* pParent = nullptr);

    // Runs OnInitDialog (once), shows the window and runs its modal loop; returns
    // the value given to EndDialog.
    int DoModal();
    // Runs OnInitDialog if it has not run yet (DoModal does this first).
    void InitDialog();
    void EndDialog(int nResult);

    QWidget* GetDlgItem(int nID) const { return m_controls.value(nID); }
    void SetDlgItemText(int nID, const QString& text);

protected:
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Called when the window has been ended, after its modal loop has been told to stop.
    virtual void OnDestroy() {}

    // Registers a child control under its id (the child keeps its objectName = id).
    template <class T>
    T* AddControl(int nID, T* pControl) {
        pControl->setObjectName(QString::number(nID));
        m_controls.insert(nID, pControl);
        return pControl;
    }

    void keyPressEvent(QKeyEvent* e) override;
    void done(int r) override;

private:
    QHash<int, QWidget*> m_controls;
    bool m_bInitDone = false;
};
