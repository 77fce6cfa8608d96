/*
 * Floods a session with copies of one message and measures the process while it copes. The figures
 * come from getrusage, /proc/self/status and timed status() calls, which works because peer and
 * session live in one process. The peer has to be connected and past the handshakes first; then
 * StopReading is called, and FloodRequests sends bytes made by ExtendedWireMessage around a
 * request body.
 */
#include "MetadataFlood.h"

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <libtorrent/torrent_status.hpp>

namespace {

double CpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// status() waits for the session's own thread to answer, so the time it takes shows how long that
// thread is kept from other work.
qint64 TimeStatusMs(const lt::torrent_handle& h) {
    QElapsedTimer t;
    t.start();
    (void)h.status();
    return t.elapsed();
}

}  // namespace

double OtherThreadsCpu() { return CpuSeconds(RUSAGE_SELF) - CpuSeconds(RUSAGE_THREAD); }

qint64 ResidentKiB() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

void StopReading(CRawPeer& peer) {
    // Both limits matter: with Qt's buffer unlimited, waiting for writes would also drain the
    // kernel's buffer into memory, and the answers would not back up.
    peer.Socket().setReadBufferSize(1);
    peer.Socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
}

void FloodRequests(CRawPeer& peer, const QByteArray& message, qint64 nMaxRequests, int nMaxMs,
                   const lt::torrent_handle& h, FloodReport& report) {
    constexpr int kPerWrite = 256;
    const QByteArray chunk = message.repeated(kPerWrite);
    QTcpSocket& sock = peer.Socket();
    // Set by the first connection of a flood only, so later ones are measured against the same
    // start.
    if (report.nRssBeforeKiB == 0) report.nRssBeforeKiB = ResidentKiB();
    const double cpuBefore = OtherThreadsCpu();
    QElapsedTimer clock;
    clock.start();
    qint64 nextSample = 0;
    qint64 sent = 0;
    while (clock.elapsed() < nMaxMs) {
        if (sock.state() != QAbstractSocket::ConnectedState) break;
        if (sent == nMaxRequests) {
            // A closed connection shows only when something is written to it.
            sock.write(QByteArray(4, '\0'));
        } else if (sock.bytesToWrite() < 4 * chunk.size()) {
            // New messages are queued only while fewer than four chunks wait, which keeps Qt's
            // write buffer below five. The last write may be short: 600 requests go out as 256,
            // 256 and 88.
            const qint64 n = std::min<qint64>(kPerWrite, nMaxRequests - sent);
            sock.write(n == kPerWrite ? chunk : message.repeated(int(n)));
            sent += n;
        }
        // Drives the socket, since no event loop runs here; it is also how a close by the session
        // gets noticed. The 100 ms cap lets the time limit be checked.
        sock.waitForBytesWritten(100);
        if (clock.elapsed() >= nextSample) {
            nextSample = clock.elapsed() + 100;
            report.nSlowestStatusMs = std::max(report.nSlowestStatusMs, TimeStatusMs(h));
            report.nRssPeakKiB = std::max(report.nRssPeakKiB, ResidentKiB());
        }
    }
    report.nRequests += sent;
    report.nElapsedMs += clock.elapsed();
    report.dOtherThreadsCpuS += OtherThreadsCpu() - cpuBefore;
    report.bClosed = sock.state() != QAbstractSocket::ConnectedState;
    // One more sample, because the loop can end up to 100 ms after the last one.
    report.nSlowestStatusMs = std::max(report.nSlowestStatusMs, TimeStatusMs(h));
    report.nRssPeakKiB = std::max(report.nRssPeakKiB, ResidentKiB());
}

QByteArray UtMetadataRequest(int piece) {
    return "d8:msg_typei0e5:piecei" + QByteArray::number(piece) + "ee";
}

QByteArray LegacyMetadataRequest(int start, int count) {
    // Three bytes: type 0, first part, and count less one, so that 256 fits in a byte. Start 0
    // with count 256 becomes 00 00 ff.
    return QByteArray(1, char(0)) + char(start) + char(count - 1);
}

QByteArray ExtendedWireMessage(int id, const QByteArray& body) {
    QByteArray msg(4, '\0');
    // The length covers the two id bytes and the body but not itself: a three-byte body gives 5,
    // and nine bytes on the wire.
    qToBigEndian(quint32(2 + body.size()), msg.data());
    return msg + char(20) + char(id) + body;
}
