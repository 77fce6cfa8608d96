/*
 * Plays one side of a BitTorrent connection with blocking socket calls, so no event loop is
 * needed. Connect comes first: it sends the 68-byte handshake and checks the answer. What arrives
 * afterwards collects in m_buf through Fill, and ReadMessage cuts whole length-prefixed messages
 * off its front, which WaitExtended then filters. WaitClosed reads past m_buf and drops the data,
 * so it belongs at the end of a conversation.
 */
#include "RawPeer.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QtEndian>
#include <iterator>
#include <libtorrent/bencode.hpp>

namespace {

constexpr quint32 kMaxMessage = 4 * 1024 * 1024;

QByteArray Header(quint32 length) {
    QByteArray h(4, '\0');
    qToBigEndian(length, h.data());
    return h;
}

}  // namespace

bool CRawPeer::Connect(quint16 port, const lt::sha1_hash& ih, const QString& from) {
    // Each connection has a peer id of its own: the library drops a duplicate.
    static int s_nPeers = 0;
    // Eight characters and twelve digits make exactly the 20 bytes of a peer id; the counter only
    // changes the last digits.
    const QByteArray peerId =
        QByteArray("-ZZ0000-") + QByteArray::number(100000000000 + ++s_nPeers);

    if (!m_sock.bind(QHostAddress(from))) return false;
    // Small writes leave at once instead of being held back and joined, which the tests that send
    // single bytes need.
    m_sock.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_sock.connectToHost(QHostAddress("127.0.0.1"), port);
    if (!m_sock.waitForConnected(5000)) return false;
    QByteArray hs;
    hs.append(char(19)).append("BitTorrent protocol");
    QByteArray reserved(8, '\0');
    reserved[5] = 0x10;  // extension protocol
    hs.append(reserved).append(ih.data(), 20).append(peerId.left(20));
    SendRaw(hs);

    QDeadlineTimer deadline(10000);
    while (m_buf.size() < 68)
        if (deadline.hasExpired() || !Fill(deadline.remainingTime())) return false;
    // The answer has the layout of the handshake sent: 1 + 19 + 8 bytes come before the info-hash,
    // hence offset 28, and the peer id ends at 68.
    const bool ok = m_buf.mid(28, 20) == QByteArray(ih.data(), 20);
    // Messages may have arrived together with the handshake. Only its 68 bytes go; the rest stays
    // for ReadMessage.
    m_buf.remove(0, 68);
    return ok;
}

void CRawPeer::SendExtensionHandshake(const lt::entry& dict) { SendExtended(0, Bencoded(dict)); }

void CRawPeer::SendExtended(int id, const QByteArray& body) {
    SendRaw(Header(quint32(2 + body.size())) + char(20) + char(id) + body);
}

void CRawPeer::SendRaw(const QByteArray& bytes) {
    m_sock.write(bytes);
    m_sock.flush();
    m_sock.waitForBytesWritten(2000);
}

bool CRawPeer::Fill(qint64 ms) {
    // Bytes Qt already holds raise no new readyRead, so they are looked for first. The floor of 1
    // ms keeps a negative time from meaning a wait without end.
    if (m_sock.bytesAvailable() == 0 && !m_sock.waitForReadyRead(int(std::max<qint64>(ms, 1))))
        return false;
    m_buf += m_sock.readAll();
    return true;
}

std::optional<QByteArray> CRawPeer::ReadMessage(int ms) {
    QDeadlineTimer deadline(ms);
    for (;;) {
        if (m_buf.size() >= 4) {
            const quint32 n = qFromBigEndian<quint32>(m_buf.constData());
            // A length over 4 MiB is given up on instead of waited for. The bytes stay in m_buf,
            // so later calls return none as well.
            if (n > kMaxMessage) return std::nullopt;
            if (quint32(m_buf.size()) >= 4 + n) {
                const QByteArray msg = m_buf.mid(4, int(n));
                m_buf.remove(0, int(4 + n));
                return msg;
            }
        }
        // The deadline is looked at only when no whole message is buffered, so even ms = 0 returns
        // one that is already here.
        if (deadline.hasExpired() || !Fill(deadline.remainingTime())) return std::nullopt;
    }
}

std::optional<QByteArray> CRawPeer::WaitExtended(int id, int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // Passes on what is left of the one deadline, so that skipped messages do not lengthen the
        // wait.
        const std::optional<QByteArray> msg = ReadMessage(int(deadline.remainingTime()));
        if (!msg) return std::nullopt;
        if (msg->size() >= 2 && msg->at(0) == char(20) && quint8(msg->at(1)) == id)
            return msg->mid(2);
    }
    return std::nullopt;
}

bool CRawPeer::WaitClosed(int ms) {
    QDeadlineTimer deadline(ms);
    while (m_sock.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        m_sock.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        m_sock.readAll();
    }
    return m_sock.state() != QAbstractSocket::ConnectedState;
}

QByteArray Bencoded(const lt::entry& e) {
    std::vector<char> out;
    lt::bencode(std::back_inserter(out), e);
    return QByteArray(out.data(), int(out.size()));
}

QString Escaped(const QByteArray& bytes) {
    QString s;
    for (char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; quint8
        // then prints them as two digits. The backslash is escaped too, so that the output reads
        // one way only.
        if (c >= 0x20 && c < 0x7f && c != '\\')
            s += QLatin1Char(c);
        else
            s += QStringLiteral("\\x%1").arg(quint8(c), 2, 16, QLatin1Char('0'));
    }
    return s;
}
