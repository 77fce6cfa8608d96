#pragma once
#include <QString>
#include <functional>

#include "platform/WinTypes.h"

class QWidget;

// Every modal question the program asks (message boxes and the folder browser)
// goes through here. Production shows the real dialogs; a test installs a hook
// that answers instead.

struct ModalRequest {
    enum Kind { MessageBox, FolderBrowser };
    Kind kind = MessageBox;
    QString text;     // message text, or the browser's title
    QString caption;  // message-box caption
    unsigned type = MB_OK;  // MB_* buttons | icon
};

struct ModalAnswer {
    int button = IDOK;  // IDOK, IDCANCEL, IDYES, IDNO
    QString path;       // folder chosen in the browser (with IDOK)
};

using ModalHook = std::function<ModalAnswer(const ModalRequest&)>;

// Installs (or, with an empty function, removes) the answering hook.
void SetModalHook(ModalHook hook);

// The application title: the executable's base name, used as message-box caption.
QString AppTitle();

// A modal message box owned by `owner` (may be null). Returns IDOK, IDYES or IDNO.
int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned type);

// The application message box: caption = application title; an OK box with no
// icon asked gets the exclamation icon, as the platform's application box adds it.
int AppMessageBox(const QString& text, unsigned type = MB_OK);

// The folder browser. Returns the chosen folder, or an empty string when cancelled.
QString BrowseForFolder(QWidget* owner, const QString& title);
