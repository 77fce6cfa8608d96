#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>

// An HTTP tracker announce as a BitTorrent client sends it, and the reading of
// the tracker's answer. The deployment check announces each torrent with
// event=started and withdraws at once with event=stopped, asking for no peers.

struct AnnounceAsk {
    QString strTracker;      // the metainfo's announce URL
    QByteArray infoHash;     // 20 bytes
    QByteArray peerId;       // 20 bytes
    QByteArray key;          // a few characters that stay the same for both announces
    qint64 nLeft = 0;        // bytes left: the whole file
    QByteArray event;        // "started" or "stopped"
};

QUrl AnnounceUrl(const AnnounceAsk& ask);

// A random peer id in the usual "-XXnnnn-" form followed by 12 random characters.
QByteArray RandomPeerId();

struct AnnounceReply {
    bool bOk = false;
    QString strDetail;  // "interval 1800 s, 2 seeders, 0 leechers", or what is wrong
};

// Reads a tracker's bencoded answer (bounded: a small dictionary is expected).
AnnounceReply ReadAnnounceReply(const QByteArray& body);
