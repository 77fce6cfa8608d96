#pragma once
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/fwd.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/DownloadPhase.h"
#include "engine/DownloadState.h"
#include "engine/MonitorTexts.h"
#include "engine/MoveJournal.h"
#include "engine/PeerRows.h"
#include "engine/ResumeKeeper.h"
#include "engine/SaveFolder.h"
#include "platform/WinTypes.h"

namespace lt = libtorrent;

// The monitor's cadence: one status query and one display update per period.
inline constexpr int kMonitorIntervalMs = 1200;
// Alerts are read at most this often: while peers exchange data they come by the
// hundred a second, and waking the GUI thread for each batch costs more than the
// reading.
inline constexpr int kAlertReadIntervalMs = 100;

// The download engine: the one BitTorrent session, the payload set, the save
// folder, the download driver and its monitor, the completion step and the
// installer launch. A QObject living on the GUI thread: commands come in as calls,
// what the user should see goes out as signals carrying plain values. Questions
// and messages are reported (questionNeeded) and answered through the Answer*
// commands; the engine itself never shows a window.
//
// libtorrent's alerts reach this object through one queued call (ReadAlerts, at
// most every kAlertReadIntervalMs); the monitor is a 1200 ms timer that asks for
// status without waiting for it.
class CDownloadEngine : public QObject {
    Q_OBJECT
public:
    // What the user is asked or told. Each is reported once per occasion; the
    // ones with an answer wait for the matching Answer* command.
    enum Question {
        QUESTION_CONTINUE_LAST_PATH,  // Yes/No, text ready to show -> AnswerContinueLastPath
        QUESTION_BROWSE_FOLDER,       // the folder browser, text = its title -> AnswerFolderBrowser
        QUESTION_INSTALL,             // Yes/No "安装提示" -> AnswerInstall
        QUESTION_NOTICE,              // an application message (OK, exclamation); no answer
        QUESTION_TORRENT_ERROR,       // Yes/No (exclamation): another folder? -> AnswerTorrentError
    };
    Q_ENUM(Question)

    // Faces of the Start button.
    enum StartFace { FACE_START, FACE_PAUSE, FACE_CONTINUE, FACE_INSTALL };
    Q_ENUM(StartFace)

    // Creates and configures the session (ConfigureSession is the constructor's
    // last step): from here on it listens, runs its services, and holds no torrent.
    explicit CDownloadEngine(QObject* pParent = nullptr);
    // The same, with the session's listening and outgoing connections bound to one
    // local address, so that many instances can run side by side on one machine.
    CDownloadEngine(const std::string& strBindAddress, QObject* pParent = nullptr);
    ~CDownloadEngine() override;

    // ---- commands -----------------------------------------------------------
    // The Start button: choose the folder if needed and start; afterwards pause,
    // continue or launch the installer. Ignored while installing, while the start
    // request is under way, while a question is open and while checking.
    void Start();
    // The folder procedure on its own (Save Path before anything has started).
    void ChooseSavePath();
    void AnswerContinueLastPath(bool bYes);
    void AnswerFolderBrowser(const QString& strFolder);  // empty: cancelled
    void AnswerInstall(bool bYes);
    // Yes to the error question: the browser follows, and the download moves to
    // the folder chosen there and continues. No: it stays paused where it is.
    void AnswerTorrentError(bool bOtherFolder);
    // Session-wide rate limits in bytes per second; zero or less: no limit.
    void SetRateLimits(int nDownloadBytesPerSecond, int nUploadBytesPerSecond);
    // The limits also for peers on the local network, which the library exempts.
    void LimitLocalPeers();
    // Asks for the peers of a torrent without waiting; peerRowsReady answers.
    void RequestPeerRows(const lt::torrent_handle& h);
    // Ends the monitor (the Close button); nothing is reported afterwards.
    void StopMonitor();
    // The program ends: the monitor stops, the session pauses and each torrent
    // that may have written since its last resume record gets one, so that the
    // next start in the same folder reads nothing again. IsPreparingExit holds
    // until they are written (at most kResumeExitBoundMs).
    void PrepareExit();
    bool IsPreparingExit() const { return m_resume.IsExitPending(); }

    // Where LoadTorrents finds metainfo file n (1051..1055); %1 stands for n.
    void SetTorrentResource(const QString& strPattern) { m_strTorrentResource = strPattern; }

    // ---- read-only views --------------------------------------------------------
    int DownloadState() const { return m_nDownloadState; }
    bool IsInstalling() const { return m_bInstalling; }
    bool IsPaused() const { return m_bPaused; }  // paused by the user, or by an error
    // The session is paused: by the user, by an error, at completion or for the end.
    bool IsSessionPaused() const {
        return m_bPaused || m_nDownloadState == DS_COMPLETE || m_phase == EPhase::Exiting;
    }
    bool IsSavePathReady() const { return m_bSavePathReady; }
    // The files go to another folder.
    bool IsMoving() const { return m_phase == EPhase::MovingThere || m_phase == EPhase::MovingBack; }
    // A page notification (start or success) is under way; each ends within its
    // own bound.
    bool IsNotifying() const { return m_nNotifying > 0; }
    const QString& SavePath() const { return m_strSavePath; }
    // A copy of the handle of the active torrent (invalid before the first is added).
    lt::torrent_handle ActiveTorrentHandle() const { return m_torrentHandle; }
    int ListenPort() const { return m_nListeningPort; }

Q_SIGNALS:
    void statusTextChanged(const QString& strText);  // the status line
    void tipTextChanged(const QString& strText);     // the detail line
    void progressChanged(int nPercent);
    void startFaceChanged(CDownloadEngine::StartFace face);
    void questionNeeded(CDownloadEngine::Question question, const QString& strText);
    void downloadCompleted();         // all five files are there (once)
    void installerLaunched();         // the setup program runs: the window closes
    void peerRowsReady(const lt::torrent_handle& h, const QList<CPeerRow>& rows);
    void listening(int nPort);        // the session accepts peers on this port

private:
    friend class CEngineTestAccess;  // tests reach the session and the steps below

    // ---- the phase (DownloadEnginePhase.cpp) ----
    // Whether the transition is allowed from the current phase.
    bool Can(ETransition what) const;
    // Makes the transition; false, and nothing changes, when it is not allowed.
    bool Go(ETransition what);

    // ---- session ----
    void ConfigureSession();
    void ScheduleAlertRead();
    void ReadAlerts();
    void HandleAlert(lt::alert* pAlert);
    void OnListenFailed(int nPort, const lt::error_code& ec);
    void ApplyListenFallback();

    // ---- payload set and save folder ----
    BOOL LoadTorrents();
    void AskContinueLastPath();
    void BrowseForSavePath();
    void ConfirmSavePath();
    void EndFolderProcedure();
    BOOL CheckSaveFolder(bool bRemembered = false);
    BOOL CheckDiskSpace();
    PayloadFiles PayloadFileList() const;
    void AddTorrents();
    lt::add_torrent_params AddParams(std::size_t nIndex);
    void HoldNextTorrent(const QString& strQuestion);
    void OnTorrentAdded(const lt::torrent_handle& h, const lt::error_code& ec, int nIndex);
    void UpdateActiveTorrent();
    void LoadLastSavePath();
    void SaveLastSavePath();
    void AskForSavePath();

    // ---- driver and monitor ----
    void BeginDownload();
    void Notify(const char* pszPagePath, std::function<void()> onDone = {});
    void OnStartNotified();
    void PauseResumeOrInstall();
    void ContinueDownload();
    void ContinueAfterError();
    void PauseSession();
    void ResumeSession();
    void MonitorTick();
    void OnStatus(const lt::torrent_status& st);
    void AdvanceAfterFinished();
    void FlushAll();
    void OnCacheFlushed(const lt::torrent_handle& h);
    void OnTorrentError(const lt::torrent_handle& h, const lt::error_code& ec,
                        const QString& strFile, bool bDiskFailed = false);
    bool HasFailed(const lt::torrent_handle& h) const;
    void AskAboutTorrentError(const lt::error_code& ec, const QString& strFile);
    std::optional<QString> LostFile() const;
    void SetStartFace(StartFace face);
    void SetStatusText(const QString& strText);
    void SetTipText(const QString& strText);
    void SetProgress(int nPercent);

    // ---- moving the download to another folder after an error ----
    void MoveDownloadTo(const QString& strFolder);
    void StartMove(const QString& strFrom, const QString& strTo);
    void MoveTorrents(const QString& strFolder);
    void OnStorageMoved(const lt::torrent_handle& h, const lt::error_code& ec,
                        const QString& strFile);
    void CheckAgain(const lt::torrent_handle& h);
    bool IsPlantedIn(const QString& strFolder, const lt::torrent_handle& h) const;
    void DropTorrent(const lt::torrent_handle& h);
    bool IsInSession(const lt::torrent_handle& h) const;
    void EndMove();
    QString MoveJournalPath() const;
    void WriteMoveJournal();
    void EndMoveJournal(const QString& strFolder, std::function<void()> onDone = {});
    bool FinishCutShortMoveIfAny();
    void OnCutShortMoveFinished(const SMoveJournal& journal, const std::optional<QString>& strFolder);
    // torrents checked again, and what each torrent has (DownloadEngineMove.cpp)
    void OnTorrentChecked(const lt::torrent_handle& h);
    bool IsFromBeforeCheck(const lt::torrent_handle& h) const;
    bool IsFinishedNow(const lt::torrent_handle& h) const;
    bool IsDone(const lt::torrent_handle& h) const;
    bool AllDone() const;
    double DoneBytes() const;
    int DownloadRate() const;
    int PayloadIndex(const lt::torrent_info& ti) const;

    // ---- completion and installer ----
    void OnDownloadComplete();
    void LaunchInstaller();
    void OnInstallerStarted(bool bStarted);
    void RepairInstaller(const QString& strPath);

    // Reports a question or message. Always the last step of whatever reports it:
    // the answer may arrive (and change the state) before the signal returns.
    void Ask(Question question, const QString& strText);

    // session (ConfigureSession)
    std::unique_ptr<lt::session> m_session;
    int m_nListenPort = 80;
    std::string m_strListenInterface;
    int m_nUrlSeedWaitRetry = 10;
    int m_nListeningPort = 0;
    bool m_bListenFallbackDone = false;
    bool m_bListenCheckPending = false;

    // payload set and save folder
    std::vector<std::shared_ptr<const lt::torrent_info>> m_vecTorrents;
    std::shared_ptr<const lt::torrent_info> m_pActiveTorrent;
    int m_nNextTorrent = 0;  // the torrents handed to the session (all at once)
    double m_dTotalSize = 0;
    QString m_strTotalSize;
    QString m_strSavePath;
    BOOL m_bSavePathReady = FALSE;
    bool m_bToldFolderNotRemembered = false;  // the settings file cannot name it: said once
    lt::torrent_handle m_torrentHandle;  // the active one (UpdateActiveTorrent)
    // Each payload torrent's handle, in the payload's order, once the library has it.
    std::vector<lt::torrent_handle> m_vecHandles;
    int m_nAdding = 0;  // adds not answered yet
    std::optional<lt::error_code> m_addError;  // ... and the first that failed
    QString m_strTorrentResource = QStringLiteral(":/torrent/%1");
    std::function<long long(const QString&)> m_pfnFreeDiskBytes;  // tests replace it

    // the question being waited for
    enum {
        PENDING_NONE,
        PENDING_CONTINUE,
        PENDING_BROWSE,
        PENDING_ERROR,        // the error question
        PENDING_MOVE_BROWSE,  // the browser for the folder to move to
        PENDING_CUT_SHORT,    // a move a killed program left is being finished
    } m_nPending = PENDING_NONE;

    // driver and monitor
    EPhase m_phase = EPhase::Idle;
    EPhase m_phaseAfterMove = EPhase::Idle;  // where a move returns to
    int m_nDownloadState = DS_IDLE;
    int m_nNotifying = 0;  // page notifications under way
    QTimer m_monitorTimer;
    // A read of the alerts is queued or waits for its interval (set on a library
    // thread, cleared by the read).
    std::atomic<bool> m_bAlertReadQueued{false};
    QElapsedTimer m_lastAlertRead;
    bool m_bStopMonitor = false;
    BOOL m_bFirstProgress = TRUE;
    BOOL m_bPaused = FALSE;
    // Torrents stopped by an error since the last Continue; each one's error is
    // reported once, and only the active torrent's.
    std::vector<lt::torrent_handle> m_vecFailed;
    // ... of which those whose disk failed them: Continue checks their data again
    // from the start. The library counts a piece as done once it has hashed what
    // it was writing, also when the write then fails, so a torrent can finish
    // with a hole; and its check resumed after a failed read counts the pieces it
    // had under way twice, ends early and fetches what it never looked at (a hash
    // of one then lands on a torrent that has become a seed, and it crashes).
    std::vector<lt::torrent_handle> m_vecRecheck;
    // When Continue last cleared them: an error the library posted before it
    // belongs to the error just answered, however late it is read.
    lt::time_point m_lastContinue{};
    std::vector<lt::torrent_status> m_vecStatus;  // latest status of each torrent
    CDownloadDetail m_detail;
    // The flush answers each torrent still waits for before the completion.
    std::vector<std::pair<lt::torrent_handle, int>> m_vecFlushing;

    // moving: there, and back again when a torrent could not move; the journal
    // names both folders and the files' times before the move
    SMoveJournal m_move;
    std::vector<lt::torrent_handle> m_vecMoving;  // moves not answered yet
    std::vector<lt::torrent_handle> m_vecMoved;   // moved there
    QStringList m_listMoveNewFiles;  // payload files the new folder did not hold before
    QStringList m_listMoveLeftovers;  // ... of those, what a failed copy left there
    bool m_bMoveBackFailed = false;
    lt::error_code m_moveError;                   // the first failure, and its file
    QString m_strMoveErrorFile;
    int m_nMoves = 0;  // moves started: a journal is removed only by its own move's end
    // Torrents checked again: those whose file was not there to move (the
    // library moves nothing and keeps its pieces), those the disk failed, the
    // setup program found wrong. Each is checked again where it is and fetched
    // again; until its check has ended, a finished status of it is from before.
    struct SRefetch {
        lt::torrent_handle h;
        bool bChecked = false;
    };
    std::vector<SRefetch> m_vecRefetch;
    // Files the download had were found gone: what is in the folder now may not be
    // what the torrents count on (the library makes a file again, empty), so a
    // move checks every torrent again.
    bool m_bFilesLost = false;

    // completion and installer
    BOOL m_bNotifySuccess = TRUE;
    BOOL m_bInstalling = FALSE;
    int m_nInstallDots = 0;

    // resume records, in the user's data folder
    CResumeKeeper m_resume;
};
