// Engine side of CDownloaderDlg: the BitTorrent session.
#include <libtorrent/session.hpp>

#include "app/DownloaderDlg.h"
#include "engine/SessionConfig.h"

void CDownloaderDlg::ConfigureSession() {
    // One settings pack with every setting, applied as the session starts, so the
    // session never runs with the library's defaults (port 6881, its own agent).
    m_session = std::make_unique<lt::session>(
        MakeSessionParams(m_nListenPort, m_strListenInterface, m_nUrlSeedWaitRetry));
}
