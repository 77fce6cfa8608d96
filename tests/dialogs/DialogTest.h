#pragma once
// Helpers for tests that run a dialog's real modal loop.
#include <QImage>
#include <QTimer>
#include <QtTest>

#include "platform/DialogBase.h"

// Result of RunModal when `during` left the dialog open.
inline constexpr int kLeftOpen = -1;

// Runs dlg.DoModal(); once the dialog shows, runs `during`, which must end the
// dialog. A dialog still open afterwards fails the test and is ended with
// kLeftOpen, so that a failure never hangs the test.
template <class F>
int RunModal(CDialogBase& dlg, F during) {
    QTimer::singleShot(0, &dlg, [&dlg, during] {
        if (QTest::qWaitForWindowExposed(&dlg)) during();
        else QTest::qFail("the dialog never showed", __FILE__, __LINE__);
        if (dlg.isVisible()) {
            if (!QTest::currentTestFailed()) QTest::qFail("the dialog is still open", __FILE__, __LINE__);
            dlg.EndDialog(kLeftOpen);
        }
    });
    return dlg.DoModal();
}

inline QImage Grab(QWidget* pWidget) {
    return pWidget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QRgb Rgb(int r, int g, int b) { return qRgb(r, g, b); }
