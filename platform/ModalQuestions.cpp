/*
 * Puts modal questions to the user, or to an installed hook. Each one is packed into a
 * ModalRequest and offered to the hook first; only when none is set is a Qt dialog built and run.
 * Both routes come back in the same terms: a button id for a message box, a folder path or an
 * empty string for the browser.
 */
#include "platform/ModalQuestions.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Empty means that no hook is installed and real dialogs appear.
ModalHook g_hook;

// A message box that only its buttons can answer: when there is no Cancel
// button, Escape and the window's close button do nothing, as in the
// platform's own Yes/No boxes.
class CQuestionBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool m_bButtonsOnly = false;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (m_bButtonsOnly && e->key() == Qt::Key_Escape) return;
        QMessageBox::keyPressEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        if (m_bButtonsOnly) {
            e->ignore();
            return;
        }
        QMessageBox::closeEvent(e);
    }
};

bool AskHook(const ModalRequest& request, ModalAnswer* answer) {
    if (!g_hook) return false;
    *answer = g_hook(request);
    return true;
}
}  // namespace

void SetModalHook(ModalHook hook) { g_hook = std::move(hook); }

QString AppTitle() {
    const QString path = QCoreApplication::applicationFilePath();
    // Only the last suffix goes: "app.v2.exe" gives "app.v2".
    return path.isEmpty() ? QStringLiteral("ZQ3Downloader") : QFileInfo(path).completeBaseName();
}

int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type) {
    ModalAnswer answer;
    if (AskHook({ModalRequest::MessageBox, text, caption, type}, &answer)) return answer.button;

    CQuestionBox box(owner);
    box.setWindowTitle(caption);
    // Texts carry folder names: shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    // Button set and icon share one number, so each is masked out before comparing; an icon other
    // than these two shows none.
    switch (type & MB_ICONMASK) {
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
        default: box.setIcon(QMessageBox::NoIcon); break;
    }
    if ((type & MB_BUTTONMASK) == MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);  // Qt's catalogue: 是(&Y), 否(&N)
        // Qt would otherwise take the lone No button as the escape button, so Escape or closing
        // the window would answer No.
        box.m_bButtonsOnly = true;
    } else {
        box.setStandardButtons(QMessageBox::Ok);  // Qt's catalogue: 确定
    }
    const int result = box.exec();
    if ((type & MB_BUTTONMASK) == MB_YESNO) return result == QMessageBox::Yes ? IDYES : IDNO;
    return IDOK;
}

int AppMessageBox(const QString& text, unsigned type) {
    // Only the icon bits are tested, so MB_YESNO alone keeps its buttons and also gains the icon.
    if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
    return ShowMessageBox(nullptr, text, AppTitle(), type);
}

QString BrowseForFolder(QWidget* owner, const QString& title) {
    ModalAnswer answer;
    if (AskHook({ModalRequest::FolderBrowser, title, QString(), MB_OK}, &answer))
        return answer.button == IDOK ? answer.path : QString();
    return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
}
