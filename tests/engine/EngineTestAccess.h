#pragma once
// Tests reach the engine's session and its steps through this class, which the
// engine names as its friend; nothing else does.
#include <libtorrent/session.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QThread>

#include "engine/DownloadEngine.h"

class CEngineTestAccess {
public:
    static lt::session& Session(CDownloadEngine& e) { return *e.m_session; }
    static BOOL LoadTorrents(CDownloadEngine& e) { return e.LoadTorrents(); }
    // Adds the torrents as the running download does.
    static void AddTorrents(CDownloadEngine& e) {
        if (e.m_phase == EPhase::Idle) e.m_phase = EPhase::Running;
        e.AddTorrents();
    }
    static const std::vector<std::shared_ptr<const lt::torrent_info>>& Torrents(CDownloadEngine& e) {
        return e.m_vecTorrents;
    }
    static std::shared_ptr<const lt::torrent_info> ActiveTorrent(CDownloadEngine& e) {
        return e.m_pActiveTorrent;
    }
    static int NextTorrent(CDownloadEngine& e) { return e.m_nNextTorrent; }
    static bool AddPending(CDownloadEngine& e) { return e.m_phase == EPhase::Adding; }
    static double TotalSize(CDownloadEngine& e) { return e.m_dTotalSize; }
    static QString TotalSizeText(CDownloadEngine& e) { return e.m_strTotalSize; }
    static void SetSavePath(CDownloadEngine& e, const QString& s) { e.m_strSavePath = s; }
    static void SetDownloadState(CDownloadEngine& e, int nState) { e.m_nDownloadState = nState; }
    static void SetInstalling(CDownloadEngine& e, bool b) { e.m_bInstalling = b; }
    static void MoveDownloadTo(CDownloadEngine& e, const QString& s) { e.MoveDownloadTo(s); }
    // The move as it runs once the new folder was checked and accepted.
    static void StartMove(CDownloadEngine& e, const QString& from, const QString& to) { e.StartMove(from, to); }
    // The library reports an error of the active torrent (as its file_error_alert).
    static void ReportTorrentError(CDownloadEngine& e, const lt::error_code& ec) {
        e.OnTorrentError(e.m_torrentHandle, ec, QString());
    }
    // ... of any torrent, as a disk error (its file_error_alert).
    static void ReportTorrentErrorOf(CDownloadEngine& e, const lt::torrent_handle& h, const lt::error_code& ec,
                                     const QString& strFile) {
        e.OnTorrentError(h, ec, strFile, true);
    }
    // One poll of the monitor: asks the session for the torrents' status.
    static void PollStatus(CDownloadEngine& e) { e.MonitorTick(); }
    // The monitor's handling of a status of the active torrent, as if it came now.
    static void DeliverStatus(CDownloadEngine& e, const lt::torrent_status& st) { e.OnStatus(st); }
    // The monitor that StopMonitor ended looks at statuses again (its timer stays off).
    static void ResumeMonitor(CDownloadEngine& e) { e.m_bStopMonitor = false; }
    // The completion step has run: the install question was asked.
    static void SetComplete(CDownloadEngine& e) {
        e.m_phase = EPhase::Complete;
        e.m_nDownloadState = DS_COMPLETE;
    }
    static bool IsRechecking(CDownloadEngine& e) { return e.m_phase == EPhase::Rechecking; }
    static void SetFreeDiskBytes(CDownloadEngine& e, std::function<long long(const QString&)> f) {
        e.m_pfnFreeDiskBytes = std::move(f);
    }
};

// Runs the event loop until `done` holds, at most ms; true when it held.
template <class F>
bool SpinUntil(F done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Runs the event loop briefly, so that queued questions and their answers settle.
inline void Settle(int nRounds = 20) {
    for (int i = 0; i < nRounds; ++i) QCoreApplication::processEvents();
}

// Answers every question the engine asks and records it:
//   "ask <text>"      continue in the remembered folder?
//   "browse <title>"  the folder browser
//   "warn <text>"     an application message
//   "error <text>"    the download stopped on an error: another folder?
//   "install <text>"  the install question
struct QuestionRecorder {
    int nYesNoAnswer = IDNO;
    QString strBrowseFolder;  // empty: the browser is cancelled
    bool bInstall = false;
    bool bOtherFolder = false;  // the answer to the error question
    QStringList log;

    explicit QuestionRecorder(CDownloadEngine& engine) {
        m_connection = QObject::connect(
            &engine, &CDownloadEngine::questionNeeded, &engine,
            [this, &engine](CDownloadEngine::Question q, const QString& text) {
                switch (q) {
                    case CDownloadEngine::QUESTION_CONTINUE_LAST_PATH:
                        log << QStringLiteral("ask ") + text;
                        engine.AnswerContinueLastPath(nYesNoAnswer == IDYES);
                        break;
                    case CDownloadEngine::QUESTION_BROWSE_FOLDER:
                        log << QStringLiteral("browse ") + text;
                        engine.AnswerFolderBrowser(strBrowseFolder);
                        break;
                    case CDownloadEngine::QUESTION_NOTICE:
                        log << QStringLiteral("warn ") + text;
                        break;
                    case CDownloadEngine::QUESTION_TORRENT_ERROR:
                        log << QStringLiteral("error ") + text;
                        engine.AnswerTorrentError(bOtherFolder);
                        break;
                    case CDownloadEngine::QUESTION_INSTALL:
                        log << QStringLiteral("install ") + text;
                        engine.AnswerInstall(bInstall);
                        break;
                }
            });
    }
    ~QuestionRecorder() { QObject::disconnect(m_connection); }
    QuestionRecorder(const QuestionRecorder&) = delete;
    QuestionRecorder& operator=(const QuestionRecorder&) = delete;

private:
    QMetaObject::Connection m_connection;
};
