/*
 * Carries a dialog from one-time setup through Qt's modal loop to its end. Enter, Escape and Qt's
 * own ways of closing lead by default to EndDialog, which stops the loop and then calls OnDestroy.
 */
#include "platform/DialogBase.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

CDialogBase::CDialogBase(QWidget* pParent) : QDialog(pParent) {}

int CDialogBase::DoModal() {
    InitDialog();
    return exec();
}

void CDialogBase::InitDialog() {
    if (m_bInitDone) return;
    m_bInitDone = true;
    OnInitDialog();
}

// Naming QDialog::done explicitly bypasses the override below, which would call back here without
// end.
void CDialogBase::EndDialog(int nResult) { QDialog::done(nResult); OnDestroy(); }

void CDialogBase::done(int r) {
    // QDialog::reject/accept and the window manager's close end up here.
    EndDialog(r == QDialog::Accepted ? IDOK : (r == QDialog::Rejected ? IDCANCEL : r));
}

void CDialogBase::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: OnOK(); return;
        case Qt::Key_Escape: OnCancel(); return;
        default: QDialog::keyPressEvent(e);
    }
}

void CDialogBase::SetDlgItemText(int nID, const QString& text) {
    // An unregistered id gives null, fails every cast and changes nothing.
    QWidget* w = GetDlgItem(nID);
    if (auto* label = qobject_cast<QLabel*>(w)) label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(text);
}
