// The engine object: the session, its alerts, and what other parts ask of it.
#include "engine/DownloadEngine.h"

#include <libtorrent/alert_types.hpp>
#include <libtorrent/session.hpp>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <cerrno>
#include <mutex>

#include "engine/CryptoLibrary.h"
#include "engine/PieceOrder.h"
#include "engine/SessionConfig.h"
#include "platform/UserFolders.h"

namespace {
// How long the listen sockets get to settle before the fallback port is chosen.
constexpr int kListenSettleMs = 500;
}  // namespace

CDownloadEngine::CDownloadEngine(QObject* pParent) : CDownloadEngine(std::string(), pParent) {}

CDownloadEngine::CDownloadEngine(const std::string& strBindAddress, QObject* pParent)
    : QObject(pParent), m_strListenInterface(strBindAddress), m_resume(UserDataFolder()) {
    qRegisterMetaType<lt::torrent_handle>();
    qRegisterMetaType<QList<CPeerRow>>();
    m_monitorTimer.setInterval(kMonitorIntervalMs);
    connect(&m_monitorTimer, &QTimer::timeout, this, &CDownloadEngine::MonitorTick);
    ConfigureSession();
}

CDownloadEngine::~CDownloadEngine() {
    // No notification may reach this object once it is gone; queued calls to it
    // are dropped with it.
    m_session->set_alert_notify({});
}

void CDownloadEngine::ConfigureSession() {
    StartCryptoLibraryWithoutConfiguration();  // before the session starts OpenSSL
    // One settings pack with every setting, applied as the session starts, so the
    // session never runs with the library's defaults (port 6881, its own agent).
    m_session = std::make_unique<lt::session>(
        MakeSessionParams(m_nListenPort, m_strListenInterface, m_nUrlSeedWaitRetry));
    // Called on a library thread whenever alerts start to wait: hand the reading to
    // this object's thread, once until it has read them.
    m_session->set_alert_notify([this] {
        if (!m_bAlertReadQueued.exchange(true))
            QMetaObject::invokeMethod(this, &CDownloadEngine::ScheduleAlertRead, Qt::QueuedConnection);
    });
    // Alerts posted before the notification was set are read once the loop runs.
    m_bAlertReadQueued = true;
    QMetaObject::invokeMethod(this, &CDownloadEngine::ReadAlerts, Qt::QueuedConnection);
}

void CDownloadEngine::ScheduleAlertRead() {
    const qint64 nSince = m_lastAlertRead.isValid() ? m_lastAlertRead.elapsed() : kAlertReadIntervalMs;
    if (nSince >= kAlertReadIntervalMs) ReadAlerts();
    else QTimer::singleShot(kAlertReadIntervalMs - nSince, this, &CDownloadEngine::ReadAlerts);
}

void CDownloadEngine::ReadAlerts() {
    m_lastAlertRead.start();
    // Cleared before the queue is emptied: the library notifies again for the
    // first alert after this read.
    m_bAlertReadQueued = false;
    std::vector<lt::alert*> alerts;
    m_session->pop_alerts(&alerts);
    // The alerts stay valid until the next pop_alerts; nothing below pops again,
    // because every question is asked from a queued call.
    for (lt::alert* pAlert : alerts) {
        m_resume.HandleAlert(pAlert);
        HandleAlert(pAlert);
    }
}

void CDownloadEngine::HandleAlert(lt::alert* pAlert) {
    if (auto* a = lt::alert_cast<lt::state_update_alert>(pAlert)) {
        const bool bBeforeContinue = a->timestamp() < m_lastContinue;
        for (const lt::torrent_status& st : a->status) {
            if (!IsInSession(st.handle)) continue;  // one that a move left behind
            auto it = std::find_if(m_vecStatus.begin(), m_vecStatus.end(),
                                   [&](const lt::torrent_status& s) { return s.handle == st.handle; });
            if (it == m_vecStatus.end()) it = m_vecStatus.insert(m_vecStatus.end(), st);
            else *it = st;
            if (bBeforeContinue) it->errc.clear();  // answered by that Continue
            ApplyPieceOrder(st);
        }
        UpdateActiveTorrent();
        for (const lt::torrent_status& st : m_vecStatus)
            if (st.handle == m_torrentHandle) OnStatus(st);
    } else if (auto* a = lt::alert_cast<lt::add_torrent_alert>(pAlert)) {
        OnTorrentAdded(a->handle, a->error, a->params.ti ? PayloadIndex(*a->params.ti) : -1);
    } else if (lt::alert_cast<lt::torrent_finished_alert>(pAlert)) {
        // The window shows the next torrent, or the completion comes, now and not
        // at the next poll.
        MonitorTick();
    } else if (auto* a = lt::alert_cast<lt::torrent_checked_alert>(pAlert)) {
        // From here on a finished status of a torrent checked again is new.
        OnTorrentChecked(a->handle);
    } else if (auto* a = lt::alert_cast<lt::cache_flushed_alert>(pAlert)) {
        OnCacheFlushed(a->handle);
    } else if (auto* a = lt::alert_cast<lt::file_error_alert>(pAlert)) {
        if (a->timestamp() >= m_lastContinue)
            OnTorrentError(a->handle, a->error, QString::fromUtf8(a->filename()), true);
    } else if (auto* a = lt::alert_cast<lt::torrent_error_alert>(pAlert)) {
        if (a->timestamp() >= m_lastContinue)
            OnTorrentError(a->handle, a->error, QString::fromUtf8(a->filename()));
    } else if (auto* a = lt::alert_cast<lt::storage_moved_alert>(pAlert)) {
        OnStorageMoved(a->handle, {}, QString());
    } else if (auto* a = lt::alert_cast<lt::storage_moved_failed_alert>(pAlert)) {
        // The library reports a payload name it would not replace without an error code.
        const lt::error_code ec =
            a->error ? a->error : lt::error_code(EEXIST, boost::system::generic_category());
        OnStorageMoved(a->handle, ec, QString::fromUtf8(a->file_path()));
    } else if (auto* a = lt::alert_cast<lt::listen_succeeded_alert>(pAlert)) {
        if (a->socket_type == lt::socket_type_t::tcp && m_nListeningPort == 0) {
            m_nListeningPort = a->port;
            // A torrent added while nothing listened has announced nothing useful.
            for (const lt::torrent_handle& h : m_vecHandles)
                if (h.is_valid()) h.force_reannounce();
            Q_EMIT listening(a->port);
        }
    } else if (auto* a = lt::alert_cast<lt::listen_failed_alert>(pAlert)) {
        if (a->socket_type == lt::socket_type_t::tcp) OnListenFailed(a->port, a->error);
    }
}

// The library moves to the next port only when one is in use, and to a port of
// the system's choice only when the whole range is in use. Any other failure
// (an ordinary user may not bind ports below 1024) would leave the session
// listening nowhere: no incoming peers and no useful announce. Then the system
// chooses the port.
void CDownloadEngine::OnListenFailed(int nPort, const lt::error_code& ec) {
    if (m_bListenFallbackDone || m_bListenCheckPending) return;
    if (ec == boost::system::errc::address_in_use &&
        nPort < m_nListenPort + kListenPortRange)
        return;  // the library tries the next port itself
    m_bListenCheckPending = true;
    QTimer::singleShot(kListenSettleMs, this, [this] {
        m_bListenCheckPending = false;
        if (m_nListeningPort == 0) ApplyListenFallback();
    });
}

void CDownloadEngine::ApplyListenFallback() {
    m_bListenFallbackDone = true;
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::listen_interfaces,
                 ListenInterfaces(0, m_strListenInterface));
    m_session->apply_settings(std::move(pack));
}

void CDownloadEngine::SetRateLimits(int nDownloadBytesPerSecond, int nUploadBytesPerSecond) {
    SetSessionRateLimits(*m_session, nDownloadBytesPerSecond, nUploadBytesPerSecond);
}

void CDownloadEngine::LimitLocalPeers() { ApplyRateLimitsToEveryPeer(*m_session); }

void CDownloadEngine::RequestPeerRows(const lt::torrent_handle& h) {
    // The library answers a peer query only synchronously: ask it on a pool thread
    // and bring the answer back to this object's thread. The list travels under a
    // lock of its own.
    struct Answer {
        std::mutex mutex;
        std::vector<lt::peer_info> peers;
    };
    auto answer = std::make_shared<Answer>();
    QPointer<CDownloadEngine> self(this);
    QThreadPool::globalInstance()->start([self, h, answer] {
        std::vector<lt::peer_info> peers;
        try {
            if (h.is_valid()) h.get_peer_info(peers);
        } catch (const std::exception&) {
            peers.clear();  // the torrent went away meanwhile: no peers
        }
        {
            std::lock_guard lock(answer->mutex);
            answer->peers = std::move(peers);
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, h, answer] {
                if (!self) return;
                std::lock_guard lock(answer->mutex);
                Q_EMIT self->peerRowsReady(h, PeerRows(answer->peers));
            },
            Qt::QueuedConnection);
    });
}

void CDownloadEngine::Ask(Question question, const QString& strText) {
    // Asked from the event loop, never from inside the step that found the need,
    // so that a modal question cannot nest inside the reading of alerts.
    QMetaObject::invokeMethod(
        this, [this, question, strText] { Q_EMIT questionNeeded(question, strText); },
        Qt::QueuedConnection);
}
