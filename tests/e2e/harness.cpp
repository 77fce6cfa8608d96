// The application as the user runs it, with a scripted user: it answers the
// modal questions from its arguments, takes commands on stdin and reports on
// stdout what the window shows. Named ZQ3Downloader, like the real executable.
//
// Arguments:
//   --torrents DIR       load the five metainfo files DIR/1051.torrent .. 1055
//   --folder PATH        choose PATH in the folder browser (default: cancel)
//   --continue yes|no    answer to "continue in the remembered folder?" (default yes)
//   --install yes|no     answer to the install question (default yes)
//   --quit yes|no        answer to "quit while installing?" (default yes)
//   --error-folder PATH  Yes to "move to another folder?" after an error, then PATH
//                        in the browser; given again, the next one for the next
//                        browser; when they are used up, cancel (default: No)
//   --start              press Start once the window runs
//   --launch ok|fail|hold|system  how the desktop takes the setup program (default
//                        ok); hold waits for the command "launch ok" or "launch fail";
//                        system leaves it to the system's own handler
//   --bind ADDRESS       the session listens and connects out on this address only
//                        (many instances side by side; default: the program's own)
//   --upload-limit B     upload cap in bytes per second, for every peer (local
//                        ones included, as in a crowd on loopback)
// Environment: ZQ3_E2E_POLL_MS, the interval of the look at what the window shows
// beyond the texts the engine sends it (default 20 ms).
// Commands on stdin, one a line: start, close (the Close button), wmclose (the
// desktop's close), escape, savepath, launch ok|fail, busy MS (holds the GUI
// thread for MS milliseconds), minimize, and front (the window shown normally
// and activated).
// Output lines (tab-separated):
//   WINDOW | Q caption text | OPEN path | STATUS text | TIP text | PROGRESS n |
//   FACE n | STATE n | PAUSED 0/1 | MINIMIZED 0/1 | ACTIVE 0/1 (a window of the
//   program has the input focus) | CLOSING (before close,
//   wmclose and escape)
// The desktop's services are wired as in the application; the desktop entry's id
// is ZQ3_APP_ID.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "app/DownloaderApp.h"
#include "app/DownloaderDlg.h"
#include "app/desktop/DesktopServices.h"
#include "controls/ProgressCtrlEx.h"
#include "engine/DownloadEngine.h"
#include "platform/ModalQuestions.h"
#include "platform/Process.h"
#include "platform/Shell.h"

namespace {

// One line each: a line break inside a text is written as the two characters \n.
void Report(QString line) {
    line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// Reports each change of what the window shows: checked once the engine has
// sent the window a new text, percentage or face (after the engine's step, so
// that everything one step changed is reported together and in the usual
// order), and every nPollMs for what changes without a signal (state, pause,
// minimized, active).
class WindowWatcher : public QObject {
public:
    WindowWatcher(CDownloaderDlg* dlg, CDownloadEngine* engine, int nPollMs)
        : m_dlg(dlg), m_engine(engine) {
        connect(engine, &CDownloadEngine::statusTextChanged, this, [this] { CheckSoon(); });
        connect(engine, &CDownloadEngine::tipTextChanged, this, [this] { CheckSoon(); });
        connect(engine, &CDownloadEngine::progressChanged, this, [this] { CheckSoon(); });
        connect(engine, &CDownloadEngine::startFaceChanged, this, [this] { CheckSoon(); });
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { Check(); });
        timer->start(nPollMs);
    }
    void Check() {
        Changed("STATUS", m_dlg->m_staticStatus->text(), m_status);
        Changed("TIP", m_dlg->m_staticTip->text(), m_tip);
        Changed("PROGRESS", QString::number(m_dlg->m_progress->GetPos()), m_progress);
        Changed("FACE", QString::number(m_dlg->StartFace()), m_face);
        Changed("STATE", QString::number(m_engine->DownloadState()), m_state);
        Changed("PAUSED", m_engine->IsSessionPaused() ? "1" : "0", m_paused);
        Changed("MINIMIZED", m_dlg->isMinimized() ? "1" : "0", m_minimized);
        Changed("ACTIVE", QApplication::activeWindow() ? "1" : "0", m_active);
    }

private:
    void CheckSoon() {
        if (m_bCheckQueued) return;
        m_bCheckQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_bCheckQueued = false;
            Check();
        });
    }
    static void Changed(const char* what, const QString& now, QString& last) {
        if (now == last) return;
        last = now;
        Report(QString::fromLatin1(what) + '\t' + now);
    }
    CDownloaderDlg* m_dlg;
    CDownloadEngine* m_engine;
    QString m_status, m_tip, m_progress, m_face, m_state, m_paused, m_minimized, m_active;
    bool m_bCheckQueued = false;
};

// Commands read on the reader's thread wait here for the GUI thread under a lock
// of their own; an event posted to the inbox wakes the GUI thread. Only the
// plain lines cross (a functor handed to another thread's event loop would be
// freed by whichever thread lets it go last, behind Qt's own reference count).
class CommandInbox : public QObject {
public:
    explicit CommandInbox(std::function<void(const QString&)> onCommand)
        : m_onCommand(std::move(onCommand)) {}
    void Put(std::string line) {  // on the reader's thread
        {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(std::move(line));
        }
        QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        std::deque<std::string> lines;
        {
            std::lock_guard lock(m_mutex);
            lines.swap(m_lines);
        }
        for (const std::string& line : lines) m_onCommand(QString::fromStdString(line));
        return true;
    }

private:
    std::function<void(const QString&)> m_onCommand;
    std::mutex m_mutex;
    std::deque<std::string> m_lines;
};

}  // namespace

int main(int argc, char* argv[]) {
    std::setlocale(LC_ALL, "C.UTF-8");
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(ZQ3_APP_ID));
    const QStringList args = app.arguments();
    auto option = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const QString folder = option("--folder", QString());
    const bool bContinue = option("--continue", "yes") == "yes";
    const bool bInstall = option("--install", "yes") == "yes";
    const bool bQuit = option("--quit", "yes") == "yes";
    QStringList errorFolders;
    for (qsizetype i = args.indexOf("--error-folder"); i >= 0 && i + 1 < args.size();
         i = args.indexOf("--error-folder", i + 2))
        errorFolders << args[i + 1];
    bool bMoving = false;  // the browser is asked for the folder to move to

    WindowWatcher* pWatcher = nullptr;  // also checked at each question and launch
    SetModalHook([&](const ModalRequest& r) {
        if (pWatcher) pWatcher->Check();
        Report("Q\t" + r.caption + '\t' + r.text);
        if (r.kind == ModalRequest::FolderBrowser && bMoving) {
            if (errorFolders.isEmpty()) return ModalAnswer{IDCANCEL, {}};
            return ModalAnswer{IDOK, errorFolders.takeFirst()};
        }
        if (r.kind == ModalRequest::FolderBrowser)
            return folder.isEmpty() ? ModalAnswer{IDCANCEL, {}} : ModalAnswer{IDOK, folder};
        if ((r.type & MB_BUTTONMASK) != MB_YESNO) return ModalAnswer{IDOK, {}};
        if (r.text.startsWith(QStringLiteral("下载出错"))) {
            bMoving = !errorFolders.isEmpty();
            return ModalAnswer{bMoving ? IDYES : IDNO, {}};
        }
        const bool bYes = r.text.startsWith(QStringLiteral("下载已经完成"))     ? bInstall
                          : r.text.startsWith(QStringLiteral("客户端正在安装")) ? bQuit
                                                                                : bContinue;
        return ModalAnswer{bYes ? IDYES : IDNO, {}};
    });
    const QString launch = option("--launch", "ok");
    std::function<void(bool)> heldLaunch;
    if (launch != "system")
        SetShellOpenHook([&](const QString& path, std::function<void(bool)> done) {
            if (pWatcher) pWatcher->Check();
            Report("OPEN\t" + path);
            if (launch == "hold")
                heldLaunch = std::move(done);
            else
                done(launch == "ok");
        });

    CDownloadEngine engine(option("--bind", QString()).toStdString());
    if (const int nUpload = option("--upload-limit", "0").toInt(); nUpload > 0) {
        engine.SetRateLimits(0, nUpload);
        engine.LimitLocalPeers();
    }
    if (args.contains("--torrents"))
        engine.SetTorrentResource(option("--torrents", QString()) + "/%1.torrent");
    CDesktopServices desktop(engine);
    CDownloaderDlg dlg(engine);
    desktop.AttachWindow(&dlg);
    CloseOnTermination(dlg);
    // Benchmarks slow the poll (ZQ3_E2E_POLL_MS), so that it does not count as the
    // program's work; the texts are still reported as they change.
    const int nPollMs = qEnvironmentVariableIntValue("ZQ3_E2E_POLL_MS");
    WindowWatcher watcher(&dlg, &engine, nPollMs > 0 ? nPollMs : 20);
    pWatcher = &watcher;

    auto onCommand = [&](const QString& cmd) {
        watcher.Check();
        if (cmd == "start")
            dlg.OnBnClickedStart();
        else if (cmd == "close") {
            Report("CLOSING");
            dlg.OnBnClickedClose();
        } else if (cmd == "wmclose") {
            Report("CLOSING");
            dlg.close();
        } else if (cmd.startsWith("busy "))
            Sleep(cmd.mid(5).toInt());
        else if (cmd == "savepath")
            dlg.OnBnClickedSavePath();
        else if (cmd == "minimize")
            dlg.OnBnClickedMinimize();
        else if (cmd == "front") {
            dlg.showNormal();
            dlg.raise();
            dlg.activateWindow();
        } else if (cmd.startsWith("launch ") && heldLaunch)
            std::exchange(heldLaunch, nullptr)(cmd.mid(7) == "ok");
        else if (cmd == "escape") {
            Report("CLOSING");
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(dlg.focusWidget() ? dlg.focusWidget() : &dlg, &esc);
        }
    };
    // Commands are read on a thread of their own (stdin cannot be watched by the
    // event loop on every system), straight from the descriptor rather than
    // through stdio, whose lock the reader would hold while it waits; they are
    // carried out on the GUI thread. The thread ends with the process.
    CommandInbox inbox(onCommand);
    std::thread([&inbox] {
        QFile input;
        if (!input.open(0, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) return;
        for (;;) {
            const QByteArray line = input.readLine(256);
            if (line.isEmpty()) return;  // end of input
            const QByteArray cmd = line.trimmed();
            if (!cmd.isEmpty()) inbox.Put(cmd.toStdString());
        }
    }).detach();
    QTimer::singleShot(0, [&] {
        Report("WINDOW");
        if (args.contains("--start")) dlg.OnBnClickedStart();
    });
    dlg.DoModal();
    return 0;
}
