#pragma once
// A peer that asks for metadata over and over and never reads the answers, and
// what the session hosting the torrent shows meanwhile: its memory, how long a
// status() call waits and how much processor time its threads use.
#include <QByteArray>
#include <libtorrent/torrent_handle.hpp>

#include "RawPeer.h"

namespace lt = libtorrent;

struct FloodReport {
    qint64 nRequests = 0;  // requests written (into the connection's buffers)
    bool bClosed = false;  // the session closed the connection
    qint64 nElapsedMs = 0;
    qint64 nRssBeforeKiB = 0;  // this process's resident memory before the flood
    qint64 nRssPeakKiB = 0;    // and the most seen while it went on
    qint64 nSlowestStatusMs = 0;
    double dOtherThreadsCpuS = 0;  // processor time of every thread but the flooding one
};

// The resident memory of this process in KiB (0 if unknown).
qint64 ResidentKiB();
// Processor time, in seconds, of every thread of this process but the calling one.
double OtherThreadsCpu();

// Makes the peer stop reading: what the session sends stays in the buffers of
// the connection, up to a few KiB on this side.
void StopReading(CRawPeer& peer);

// Writes `message` (one whole wire message) nMaxRequests times, then keep-alives,
// until the session closes the connection or nMaxMs pass, and samples the session
// through `h` every 100 ms meanwhile. Adds to `report`, so that several
// connections can make one flood.
void FloodRequests(CRawPeer& peer, const QByteArray& message, qint64 nMaxRequests, int nMaxMs,
                   const lt::torrent_handle& h, FloodReport& report);

// A ut_metadata request for one piece, and an LT_metadata request for parts
// [start, start + count), as extended-message bodies.
QByteArray UtMetadataRequest(int piece);
QByteArray LegacyMetadataRequest(int start, int count);
// The whole wire message for an extended-message body.
QByteArray ExtendedWireMessage(int id, const QByteArray& body);
