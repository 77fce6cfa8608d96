/*
 * Builds the URL of one tracker announce and turns the tracker's bencoded answer into a pass or
 * fail with a readable detail. Nothing here uses the network: the caller fetches the URL and hands
 * the body to ReadAnnounceReply. Peer id and key come in through AnnounceAsk, so one identity can
 * serve both announces.
 */
#include "tools/deploy/TrackerAnnounce.h"

#include <libtorrent/bdecode.hpp>

#include <QRandomGenerator>

namespace {

// bounded(36) gives 0 to 35, the indexes of the 36 characters, so the closing null is never
// picked. A longer alphabet needs a larger bound.
QByteArray RandomChars(int n) {
    static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QByteArray out;
    for (int i = 0; i < n; ++i) out += kChars[QRandomGenerator::system()->bounded(36)];
    return out;
}

QString Plural(qint64 n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

}  // namespace

// The prefix has 8 characters; with the 12 random ones that makes the 20 bytes a peer id must
// have.
QByteArray RandomPeerId() { return "-ZC1002-" + RandomChars(12); }

QUrl AnnounceUrl(const AnnounceAsk& ask) {
    QByteArray query = "info_hash=" + ask.infoHash.toPercentEncoding() +
                       "&peer_id=" + ask.peerId.toPercentEncoding() +
                       "&port=6881&uploaded=0&downloaded=0&left=" + QByteArray::number(ask.nLeft) +
                       "&corrupt=0&key=" + ask.key + "&event=" + ask.event +
                       "&numwant=0&compact=1&no_peer_id=1";
    QByteArray url = ask.strTracker.toUtf8();
    // A tracker URL that already carries a query, such as "/announce?x=1", is continued with "&".
    url += url.contains('?') ? '&' : '?';
    return QUrl::fromEncoded(url + query, QUrl::StrictMode);
}

AnnounceReply ReadAnnounceReply(const QByteArray& body) {
    AnnounceReply reply;
    lt::error_code ec;
    int nErrorPos = 0;
    // The limits are 20 nesting levels and 10000 tokens. The node and its string views point into
    // body, so texts are copied into QStrings.
    const lt::bdecode_node answer =
        lt::bdecode({body.constData(), body.size()}, ec, &nErrorPos, 20, 10000);
    if (ec || answer.type() != lt::bdecode_node::dict_t) {
        reply.strDetail = QStringLiteral("the answer is not a bencoded dictionary");
        return reply;
    }
    const lt::string_view failure = answer.dict_find_string_value("failure reason");
    if (!failure.empty()) {
        reply.strDetail = QStringLiteral("refused: ") +
                          QString::fromUtf8(failure.data(), qsizetype(failure.size()));
        return reply;
    }
    const std::int64_t nInterval = answer.dict_find_int_value("interval", -1);
    if (nInterval <= 0) {
        reply.strDetail = QStringLiteral("the answer names no announce interval");
        return reply;
    }
    reply.bOk = true;
    reply.strDetail = QStringLiteral("interval %1 s").arg(nInterval);
    // -1 marks a missing count, so a real 0 is still reported.
    const std::int64_t nSeeders = answer.dict_find_int_value("complete", -1);
    const std::int64_t nLeechers = answer.dict_find_int_value("incomplete", -1);
    if (nSeeders >= 0) reply.strDetail += ", " + Plural(nSeeders, "seeder", "seeders");
    if (nLeechers >= 0)  // the announcing checker is one of them
        reply.strDetail += ", " + Plural(nLeechers, "leecher", "leechers") + " counting this check";
    const lt::string_view warning = answer.dict_find_string_value("warning message");
    if (!warning.empty())
        reply.strDetail += QStringLiteral(", warning: ") +
                           QString::fromUtf8(warning.data(), qsizetype(warning.size()));
    return reply;
}
