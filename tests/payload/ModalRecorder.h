#pragma once
#include <QString>
#include <QStringList>

#include "platform/ModalQuestions.h"

// Answers every modal question through the platform's hook and records it:
//   "ask <text>"     Yes/No box, application title, no icon
//   "warn <text>"    application box: OK, exclamation, application title
//   "browse <title>" folder browser
//   "other <...>"    anything else (a test failure in itself)
struct ModalRecorder {
    int nYesNoAnswer = IDNO;
    QString strBrowseFolder;  // empty: the browser is cancelled
    QStringList log;

    ModalRecorder() {
        SetModalHook([this](const ModalRequest& r) {
            ModalAnswer answer;
            if (r.kind == ModalRequest::FolderBrowser) {
                log << QStringLiteral("browse ") + r.text;
                answer.button = strBrowseFolder.isEmpty() ? IDCANCEL : IDOK;
                answer.path = strBrowseFolder;
            } else if (r.type == MB_YESNO && r.caption == AppTitle()) {
                log << QStringLiteral("ask ") + r.text;
                answer.button = nYesNoAnswer;
            } else if (r.type == (MB_OK | MB_ICONEXCLAMATION) && r.caption == AppTitle()) {
                log << QStringLiteral("warn ") + r.text;
            } else {
                log << QStringLiteral("other %1 [%2] %3").arg(r.text, r.caption).arg(r.type);
            }
            return answer;
        });
    }
    ~ModalRecorder() { SetModalHook({}); }
    ModalRecorder(const ModalRecorder&) = delete;
    ModalRecorder& operator=(const ModalRecorder&) = delete;
};
