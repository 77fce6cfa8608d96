// Waiting helpers shared by the engine tests that run against loopback sockets.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <QElapsedTimer>
#include <QThread>
#include <memory>

// Polls `done` every 50 ms for at most `ms`.
template <class F>
bool WaitUntil(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(50);
    }
    return true;
}

// A listening socket that never accepts: the system completes the connections
// made to it, and nobody answers them. Closed with the object.
struct SilentServer {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor{io};
};

// A server on 127.0.0.1:`port` whose connections the system completes and that
// never answers: a request to it can only end by its own bound. Null on failure.
inline std::unique_ptr<SilentServer> ListenWithoutAnswering(int port) {
    auto server = std::make_unique<SilentServer>();
    const boost::asio::ip::tcp::endpoint at(boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    boost::system::error_code ec;
    server->acceptor.open(at.protocol(), ec);
    if (!ec) server->acceptor.bind(at, ec);
    if (!ec) server->acceptor.listen(8, ec);
    return ec ? nullptr : std::move(server);
}
