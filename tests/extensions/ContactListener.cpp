/*
 * Opens a TCP server and a UDP socket for each address on one shared port and turns every arrival
 * into a line of text. Listen binds a pair and hands it to Add, which connects the signals and
 * takes ownership. The slots run from the event loop, so nothing is recorded until the caller lets
 * it run.
 */
#include "ContactListener.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QTcpSocket>

bool CContactListener::Listen(const QList<QHostAddress>& addresses) {
    for (const QHostAddress& address : addresses) {
        auto tcp = std::make_unique<QTcpServer>();
        auto udp = std::make_unique<QUdpSocket>();
        if (!tcp->listen(address, m_nPort)) return false;
        // The first pass listens on port 0 and the system picks one. Storing it here gives the UDP
        // socket and the later addresses that same number.
        m_nPort = tcp->serverPort();
        if (!udp->bind(address, m_nPort)) return false;
        Add(std::move(tcp), std::move(udp));
    }
    return m_nPort != 0;
}

void CContactListener::Add(std::unique_ptr<QTcpServer> tcp, std::unique_ptr<QUdpSocket> udp) {
    QTcpServer* server = tcp.get();
    connect(server, &QTcpServer::newConnection, this, [this, server] {
        while (QTcpSocket* s = server->nextPendingConnection()) {
            m_contacts << QStringLiteral("tcp %1 -> %2")
                              .arg(s->peerAddress().toString(), s->localAddress().toString());
            s->abort();
            s->deleteLater();
        }
    });
    QUdpSocket* socket = udp.get();
    connect(socket, &QUdpSocket::readyRead, this, [this, socket] {
        while (socket->hasPendingDatagrams()) {
            QHostAddress from;
            // The payload is not wanted: a null buffer of size 0 drops it, yet the datagram leaves
            // the queue and its sender is filled in. Without this read the loop would not end.
            socket->readDatagram(nullptr, 0, &from);
            m_contacts << QStringLiteral("udp %1 -> %2")
                              .arg(from.toString(), socket->localAddress().toString());
        }
    });
    // Moving a unique_ptr leaves the object where it is, so the raw pointers captured above stay
    // valid.
    m_tcp.push_back(std::move(tcp));
    m_udp.push_back(std::move(udp));
}

bool AddLoopbackAddresses(const QStringList& addresses) {
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    if (all.size() != 1 || !(all.front().flags() & QNetworkInterface::IsLoopBack)) return false;
    for (const QString& a : addresses) {
        // A prefix that covers just the one address. "replace" also succeeds where the address is
        // already set, so a repeated call does no harm.
        const QString prefix = a.contains(':') ? "/128" : "/32";
        if (QProcess::execute("ip", {"addr", "replace", a + prefix, "dev", "lo"}) != 0)
            return false;
    }
    return true;
}
