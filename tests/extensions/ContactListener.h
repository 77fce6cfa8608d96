#pragma once
// Listens where a peer might try to send the session (an address of this machine
// or its network, one port) for TCP connections and UDP datagrams, and keeps what
// arrives. Connections are closed at once, so that a client moves on.
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QUdpSocket>
#include <memory>
#include <vector>

class CContactListener : public QObject {
public:
    // Listens on every address given, TCP and UDP, at one port (chosen by the
    // system). False when any of them cannot be bound.
    bool Listen(const QList<QHostAddress>& addresses);
    quint16 Port() const { return m_nPort; }
    // One line per connection or datagram so far, e.g. "tcp 127.0.0.1 -> 127.0.0.1".
    // Arrivals are taken while the event loop runs.
    const QStringList& Contacts() const { return m_contacts; }

private:
    void Add(std::unique_ptr<QTcpServer> tcp, std::unique_ptr<QUdpSocket> udp);

    quint16 m_nPort = 0;
    std::vector<std::unique_ptr<QTcpServer>> m_tcp;
    std::vector<std::unique_ptr<QUdpSocket>> m_udp;
    QStringList m_contacts;
};

// Adds addresses to the loopback interface, inside a loopback-only namespace only
// (as the tests run): false, doing nothing, where another interface exists.
bool AddLoopbackAddresses(const QStringList& addresses);
