#pragma once
#include <libtorrent/fwd.hpp>
#include <libtorrent/torrent_handle.hpp>

#include <QIcon>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/Resource.h"
#include "platform/DialogBase.h"
#include "platform/Event.h"

class QLabel;
class QProgressBar;
class QPushButton;
namespace lt = libtorrent;

// Download states held in m_nDownloadState; 2 and 3 are not used.
enum DownloadState { DS_IDLE = 0, DS_DOWNLOADING = 1, DS_CHECKING = 4, DS_COMPLETE = 5 };

// The main window. Its window side (controls, layout, handlers, exits) is in
// app/DownloaderDlg.cpp; its engine side (session, payload, driver, monitor,
// completion) is in the engine/DownloaderDlg*.cpp files.
class CDownloaderDlg : public CDialogBase {
    Q_OBJECT
public:
    explicit CDownloaderDlg(QWidget* pParent = nullptr);
    ~CDownloaderDlg() override;

    // ---- window side -----------------------------------------------------
    // Repaints at once the part of the window under one child control.
    // Both may be called from the monitor thread; they run on the GUI thread.
    void InvalidateControl(int nID);
    void SetControlText(int nID, const QString& text);
    void SetProgressPos(int nPos);
    // Gives the Start button the face set beginning at nFirstBitmap (132, 135, 138, 141).
    void SetStartFace(int nFirstBitmap);
    int StartFace() const { return m_nStartFace; }

    void OnBnClickedStart();
    void OnBnClickedSavePath();
    void OnBnClickedClose();
    void OnBnClickedMinimize();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}  // Enter does nothing in the main window
    void OnDestroy() override;
    void closeEvent(QCloseEvent* e) override;

public:
    QIcon m_hIcon;
    QPushButton* m_btnStart = nullptr;
    QPushButton* m_btnSetting = nullptr;
    QPushButton* m_btnSavePath = nullptr;
    QPushButton* m_btnConnection = nullptr;
    QPushButton* m_btnClose = nullptr;
    QPushButton* m_btnMinimize = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_staticTip = nullptr;
    QLabel* m_staticStatus = nullptr;

    // ---- engine side: session -------------------------------------------
    void ConfigureSession();

    std::unique_ptr<lt::session> m_session;
    int m_nListenPort = 80;
    std::string m_strListenInterface;
    int m_nUrlSeedWaitRetry = 10;

    // ---- engine side: payload set and save folder ---------------------------
    BOOL LoadTorrents();
    void ChooseSavePath();
    BOOL AskContinueLastPath();
    void BrowseForSavePath();
    BOOL CheckDiskSpace();
    void StartNextTorrent();
    void LoadLastSavePath();
    void SaveLastSavePath();
    lt::torrent_handle ActiveTorrentHandle();  // a copy, taken under m_torrentLock

    std::vector<std::shared_ptr<const lt::torrent_info>> m_vecTorrents;
    std::shared_ptr<const lt::torrent_info> m_pActiveTorrent;
    std::atomic<int> m_nNextTorrent{0};
    double m_dTotalSize = 0;
    QString m_strTotalSize;
    QString m_strSavePath;
    BOOL m_bSavePathReady = FALSE;
    lt::torrent_handle m_torrentHandle;
    std::mutex m_torrentLock;
    // Where LoadTorrents finds metainfo file n (1051..1055): %1 stands for n. Tests
    // point it at a folder of files.
    QString m_strTorrentResource = QStringLiteral(":/torrent/%1");
    // Free bytes for a folder (FreeDiskBytes when empty; tests replace it).
    std::function<long long(const QString&)> m_pfnFreeDiskBytes;

    // ---- engine side: driver and monitor -------------------------------------
    void PauseResumeOrInstall();
    static unsigned MonitorThreadProc(CDownloaderDlg* pDlg);

    std::atomic<int> m_nDownloadState{DS_IDLE};
    CAutoResetEvent m_stopEvent;
    std::thread m_hMonitorThread;
    std::atomic<bool> m_bStopMonitor{false};
    std::atomic<bool> m_bFirstProgress{true};
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bMonitorRunning{false};  // set while MonitorThreadProc runs

    // ---- engine side: completion and installer launch --------------------------
    void LaunchInstaller();
    void OnDownloadComplete();  // monitor thread, every poll once all five are complete

    std::atomic<bool> m_bNotifySuccess{true};
    std::atomic<bool> m_bInstalling{false};
    int m_nInstallDots = 0;

private:
    int m_nStartFace = IDB_BTN_START;
};
