#pragma once
// A scripted BitTorrent peer on a plain socket: it speaks exactly the bytes a test
// gives it and reads back whole messages, so that the session's side of the wire
// can be checked byte by byte.
#include <QByteArray>
#include <QTcpSocket>
#include <libtorrent/entry.hpp>
#include <libtorrent/sha1_hash.hpp>
#include <optional>

namespace lt = libtorrent;

class CRawPeer {
public:
    // Connects from its own loopback address `from` (the library takes one
    // connection per address) and exchanges handshakes for the torrent, with the
    // extension protocol bit set. False when the session does not answer.
    bool Connect(quint16 port, const lt::sha1_hash& ih, const QString& from);

    void SendExtensionHandshake(const lt::entry& dict);
    void SendExtended(int id, const QByteArray& body);
    // Bytes as they are, for messages with a length that lies.
    void SendRaw(const QByteArray& bytes);

    // The next whole message (type byte onwards; empty for a keep-alive), or none
    // when nothing complete arrives within ms or the connection closes.
    std::optional<QByteArray> ReadMessage(int ms);
    // The body of the next extended message with this id, skipping the others.
    std::optional<QByteArray> WaitExtended(int id, int ms);
    // True when the session closes the connection within ms (what arrives meanwhile
    // is read and dropped).
    bool WaitClosed(int ms);

    QTcpSocket& Socket() { return m_sock; }

private:
    bool Fill(qint64 ms);

    QTcpSocket m_sock;
    QByteArray m_buf;
};

// Extended message body as a bencoded dictionary, for handshakes and "lt_tex".
QByteArray Bencoded(const lt::entry& e);
// Printable ASCII as it is, every other byte as \xHH.
QString Escaped(const QByteArray& bytes);
