/*
 * Tries out a deployment as a client would meet it and records what it finds as rows.
 * CheckDeployment builds one CCheckRun, whose requests go one after another through its Fetch and
 * so share one clock and one total time bound. For each payload file the metainfo is judged first,
 * because the tracker and web seed checks index its lists without looking again. A failure becomes
 * a row and the run goes on with the next check. ParseHostUrl prepares the base URL beforehand;
 * FormatCheckReport turns the rows into text and a verdict.
 */
#include "tools/deploy/DeploymentCheck.h"

#include <libtorrent/announce_entry.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

#include <QElapsedTimer>
#include <QLocale>
#include <QRandomGenerator>
#include <algorithm>
#include <optional>
#include <set>
#include <sstream>

#include "engine/PageNotifications.h"
#include "engine/PayloadTable.h"
#include "tools/deploy/HttpProbe.h"
#include "tools/deploy/PublisherMetainfo.h"
#include "tools/deploy/TrackerAnnounce.h"

namespace {

// Digits are grouped the English way whatever the machine's locale: 1234567 gives "1,234,567".
QString Number(qint64 n) { return QLocale(QLocale::English).toString(n); }

QString PieceLengthText(int n) {
    // Integer division rounds down, so the text is exact only for whole KiB or MiB: 262144 gives
    // "256 KiB", 4194304 gives "4 MiB".
    return n >= 1024 * 1024 ? QStringLiteral("%1 MiB").arg(n / (1024 * 1024))
                            : QStringLiteral("%1 KiB").arg(n / 1024);
}

QString Text(const std::string& s) { return QString::fromStdString(s); }

// What a server sends is shown, never obeyed: no control characters reach the
// terminal, and no detail runs on for pages.
QString Printable(QString text) {
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char('?');
    // The cut comes before the dots are added, so a detail is at most 303 characters long.
    if (text.size() > 300) text = text.left(300) + QStringLiteral("...");
    return text;
}

// One run over one deployment. Rows pile up in m_rows and the clock is never restarted, so an
// object serves for a single Run().
class CCheckRun {
public:
    explicit CCheckRun(const CheckOptions& options) : m_opt(options), m_probe(options.strUserAgent) {
        m_clock.start();
    }

    QList<CheckRow> Run() {
        // Each file adds five rows whatever happens (metainfo, announce, size, ranges, pieces) and
        // each page adds one, so the report keeps its shape when something fails early.
        for (int i = 0; i < int(kPayloadTable.size()); ++i) CheckTorrent(i);
        CheckPage(QStringLiteral("start page"), kStartPagePath, -1);
        CheckPage(QStringLiteral("success page"), kSuccessPagePath, -1);
        CheckPage(QStringLiteral("links page"), kLinksPagePath, kLinksPageMaxBytes);
        return m_rows;
    }

private:
    // Rows are added only here, so that every detail, which may quote a server or a metainfo file,
    // passes through Printable.
    void Add(const QString& strCheck, CheckRow::Result result, const QString& strDetail) {
        m_rows.append({strCheck, result, Printable(strDetail)});
    }

    // The request, bounded by what is left of the total; no answer at all once the
    // total has run out.
    std::optional<HttpAnswer> Fetch(HttpAsk ask) {
        const qint64 nLeft = m_opt.nTotalTimeoutMs - m_clock.elapsed();
        if (nLeft <= 0) return std::nullopt;
        // With the default bounds, a request made 118 s into the run gets the 2 s that are left
        // instead of its usual 10 s. The ask is taken by value so that its time can be set here.
        ask.nTimeoutMs = int(std::min<qint64>(m_opt.nRequestTimeoutMs, nLeft));
        return m_probe.Fetch(ask);
    }

    QString OutOfTime() const {
        return QStringLiteral("not checked: the total bound of %1 s ran out").arg(m_opt.nTotalTimeoutMs / 1000);
    }

    void CheckTorrent(int nFile) {
        const PayloadFile& want = kPayloadTable[nFile];
        const QString strId = QString::number(want.nResourceId);
        const QString path = m_opt.strDeploymentDir + QStringLiteral("/%1.torrent").arg(want.nResourceId);
        lt::error_code ec;
        // With an error_code argument a missing or malformed file is reported in ec instead of
        // thrown. FormProblem looks at ti only when ec is clear.
        const lt::torrent_info ti(path.toStdString(), ec);
        // Both texts go into one arg() call, which fills the markers together; with chained calls
        // a "%2" inside the path would be taken for a marker.
        const QString problem = ec ? QStringLiteral("cannot load %1: %2").arg(path, Text(ec.message()))
                                   : FormProblem(ti, want);
        if (!problem.isEmpty()) {
            Add(strId + " metainfo", CheckRow::Failed, problem);
            // The dependent checks are still listed, as Skipped. The Failed row above already
            // decides the verdict.
            for (const char* what : {" tracker announce", " web seed size", " web seed ranges", " web seed pieces"})
                Add(strId + what, CheckRow::Skipped, QStringLiteral("needs a usable metainfo file"));
            return;
        }
        std::ostringstream hash;
        // Streaming the hash writes it as 40 hex digits.
        hash << ti.info_hashes().v1;
        Add(strId + " metainfo", CheckRow::Ok,
            QStringLiteral("%1, %2 bytes, %3 pieces of %4, info-hash %5")
                .arg(Text(ti.name()), Number(ti.total_size()), Number(ti.num_pieces()),
                     PieceLengthText(ti.piece_length()), Text(hash.str())));
        CheckTracker(ti, strId);
        CheckWebSeed(ti, strId);
    }

    // The form the program reads: its file alone, v1, one tracker, one web seed, public.
    static QString FormProblem(const lt::torrent_info& ti, const PayloadFile& want) {
        // An empty result means that the form is right. The tests run in order and the first
        // difference is the one reported.
        if (ti.num_files() != 1 || ti.name() != want.pszName)
            return QStringLiteral("describes \"%1\" (%2 files) instead of %3 alone")
                .arg(Text(ti.name())).arg(ti.num_files()).arg(QString::fromLatin1(want.pszName));
        // A hybrid file has both hashes, so has_v1() alone would let it through.
        if (!ti.info_hashes().has_v1() || ti.info_hashes().has_v2())
            return QStringLiteral("is not a v1-only metainfo file");
        if (ti.priv()) return QStringLiteral("is private");
        // The count is tested before the element is read, so an empty list never reaches [0].
        // CheckTracker and CheckWebSeed rely on this test and the next one when they take element
        // 0.
        if (ti.trackers().size() != 1 || !IsHttpUrl(ti.trackers()[0].url))
            return QStringLiteral("names %1 trackers; it must name one HTTP(S) tracker").arg(ti.trackers().size());
        if (ti.web_seeds().size() != 1 || !IsHttpUrl(ti.web_seeds()[0].url))
            return QStringLiteral("names %1 web seeds; it must name one HTTP(S) web seed").arg(ti.web_seeds().size());
        return {};
    }

    // Announces twice, "started" and then "stopped", and adds its one row at whichever point the
    // outcome is settled. It is Ok only when both announces went through.
    void CheckTracker(const lt::torrent_info& ti, const QString& strId) {
        const QString strCheck = strId + " tracker announce";
        const lt::sha1_hash ih = ti.info_hashes().v1;
        // The hash goes in as its 20 raw bytes, not as hex. The same ask is used again for the
        // withdrawal with only the event changed, so the tracker sees the same peer id leave that
        // joined.
        AnnounceAsk ask{Text(ti.trackers()[0].url), QByteArray(ih.data(), int(ih.size())),
                        RandomPeerId(), RandomPeerId().right(8), ti.total_size(), "started"};
        const std::optional<HttpAnswer> started = Fetch({AnnounceUrl(ask), "GET", {}, 64 * 1024});
        if (!started) return Add(strCheck, CheckRow::Failed, OutOfTime());
        if (started->nStatus != 200)
            return Add(strCheck, CheckRow::Failed, ask.strTracker + ": " + DescribeFailure(*started));
        // Status 200 is not enough, since a tracker commonly reports a refusal inside the body of
        // a 200 answer.
        const AnnounceReply reply = ReadAnnounceReply(started->body);
        if (!reply.bOk) return Add(strCheck, CheckRow::Failed, ask.strTracker + ": " + reply.strDetail);
        // Withdrawn at once, so that no player is handed this checker as a peer.
        ask.event = "stopped";
        const std::optional<HttpAnswer> stopped = Fetch({AnnounceUrl(ask), "GET", {}, 64 * 1024});
        // Only the status counts for the withdrawal; its body is not read. A failure here fails
        // the row even though the announce worked, and the detail tells both.
        if (!stopped || stopped->nStatus != 200)
            return Add(strCheck, CheckRow::Failed,
                       ask.strTracker + ": " + reply.strDetail + "; the withdrawal (event=stopped) failed: " +
                           (stopped ? DescribeFailure(*stopped) : OutOfTime()));
        Add(strCheck, CheckRow::Ok, ask.strTracker + ": " + reply.strDetail + "; withdrawn");
    }

    // Adds three rows: the size from a HEAD request, then the range support and the piece hashes,
    // both from the same range requests. A wrong size does not stop the other two.
    void CheckWebSeed(const lt::torrent_info& ti, const QString& strId) {
        // A web seed URL ending in "/" names the folder; the file is looked up by its name.
        QString url = Text(ti.web_seeds()[0].url);
        // The name is percent-encoded because it becomes part of a path: "a b.bin" is asked for as
        // "a%20b.bin".
        if (url.endsWith('/')) url += QString::fromLatin1(QUrl::toPercentEncoding(Text(ti.name())));
        const qint64 nSize = ti.total_size();

        const QString sizeCheck = strId + " web seed size";
        // A missing Content-Length arrives as -1, which can't equal a real size and so fails with
        // the word "missing".
        const std::optional<HttpAnswer> head = Fetch({QUrl(url), "HEAD", {}, 0});
        if (!head) Add(sizeCheck, CheckRow::Failed, OutOfTime());
        else if (head->nStatus != 200) Add(sizeCheck, CheckRow::Failed, "HEAD " + url + ": " + DescribeFailure(*head));
        else if (head->nContentLength != nSize)
            Add(sizeCheck, CheckRow::Failed,
                QStringLiteral("HEAD %1: Content-Length %2, the metainfo says %3 bytes")
                    .arg(url, head->nContentLength < 0 ? QStringLiteral("missing") : Number(head->nContentLength),
                         Number(nSize)));
        else Add(sizeCheck, CheckRow::Ok, QStringLiteral("HEAD %1: 200, %2 bytes").arg(url, Number(nSize)));

        // First and last piece and a few at random, one range request each.
        std::set<int> samples{0, ti.num_pieces() - 1};
        // For 10 pieces bounded(8) gives 0..7 and the added 1 makes it 1..8, the pieces between
        // first and last. With one or two pieces there are none between, and the loop does not
        // run. The set drops duplicates, so fewer pieces than asked for may be sampled.
        for (int k = 0; k < m_opt.nRandomPieces && ti.num_pieces() > 2; ++k)
            samples.insert(1 + QRandomGenerator::global()->bounded(ti.num_pieces() - 2));
        const QString rangeCheck = strId + " web seed ranges", piecesCheck = strId + " web seed pieces";
        QString strPieces, strBad;
        bool bFirst = true;
        // The set is sorted, so piece 0 comes first and is the one that decides the range row
        // below.
        for (int nPiece : samples) {
            const lt::piece_index_t p(nPiece);
            // The index is widened before the multiplication, since offsets beyond 2 GiB don't fit
            // an int. piece_size() gives the shorter length of the last piece.
            const qint64 nStart = qint64(nPiece) * ti.piece_length(), nLen = ti.piece_size(p);
            // Both ends of an HTTP range are included, hence the minus 1: the first piece of 1 MiB
            // is "bytes=0-1048575".
            const QByteArray range = "bytes=" + QByteArray::number(nStart) + "-" + QByteArray::number(nStart + nLen - 1);
            // The body is capped at the piece's length, and the final true ends a 200 answer at
            // its headers instead of fetching the whole file.
            const std::optional<HttpAnswer> a = Fetch({QUrl(url), "GET", range, nLen, true});
            // The total after the slash is the size line's business.
            const QByteArray wantRange = "bytes " + range.mid(6) + "/";
            QString problem;
            if (!a) problem = OutOfTime();
            else if (a->nStatus == 200)
                problem = QStringLiteral("%1 answered 200 with the whole file: the server ignores range "
                                         "requests, which BitTorrent clients need").arg(QString::fromLatin1(range));
            else if (a->nStatus != 206) problem = QString::fromLatin1(range) + ": " + DescribeFailure(*a);
            else if (!a->contentRange.startsWith(wantRange))
                problem = QStringLiteral("%1 answered 206 with Content-Range \"%2\"")
                              .arg(QString::fromLatin1(range), QString::fromLatin1(a->contentRange));
            // The range row is judged by status and Content-Range alone. A short or wrong body of
            // piece 0, and any trouble with later pieces, counts against the pieces row.
            if (bFirst) {
                bFirst = false;
                if (!problem.isEmpty()) {
                    Add(rangeCheck, CheckRow::Failed, problem);
                    return Add(piecesCheck, CheckRow::Skipped, QStringLiteral("needs range requests"));
                }
                Add(rangeCheck, CheckRow::Ok, QString::fromLatin1(range) + ": 206 Partial Content");
            }
            // This has to be tested by its flag: an oversized body was cut to exactly nLen bytes
            // and would pass the size test below. Each test runs only while problem is empty,
            // which also means that an answer exists to look into.
            if (problem.isEmpty() && a->bTooLarge)
                problem = QString::fromLatin1(range) + ": more bytes arrived than were asked for";
            if (problem.isEmpty() && (a->body.size() != nLen || !a->strError.isEmpty()))
                problem = QStringLiteral("%1: %2 bytes arrived of %3").arg(QString::fromLatin1(range)).arg(a->body.size()).arg(nLen);
            if (problem.isEmpty() &&
                lt::hasher(a->body.constData(), int(a->body.size())).final() != ti.hash_for_piece(p))
                problem = QStringLiteral("the bytes differ from the metainfo's hash");
            if (!problem.isEmpty()) {
                strBad = QStringLiteral("piece %1: %2").arg(nPiece).arg(problem);
                // One bad piece settles the row, so no further requests are spent on this file.
                break;
            }
            strPieces += (strPieces.isEmpty() ? QString() : QStringLiteral(", ")) + QString::number(nPiece);
        }
        if (!strBad.isEmpty()) Add(piecesCheck, CheckRow::Failed, strBad);
        else Add(piecesCheck, CheckRow::Ok,
                 QStringLiteral("pieces %1 of %2 hash as the metainfo says").arg(strPieces).arg(ti.num_pieces()));
    }

    // nMax < 0: a notification page, whose body does not matter.
    void CheckPage(const QString& strCheck, const char* path, qint64 nMax) {
        const QString url = m_opt.strBaseUrl + QString::fromLatin1(path);
        const std::optional<HttpAnswer> a = Fetch({QUrl(url), "GET", {}, nMax < 0 ? 64 * 1024 : nMax});
        if (!a) return Add(strCheck, CheckRow::Failed, OutOfTime());
        // Any 2xx status will do. An oversized body is let past this test so that it gets its own
        // message below, or, for a notification page, no complaint at all.
        if (a->nStatus / 100 != 2 || (!a->strError.isEmpty() && !a->bTooLarge))
            return Add(strCheck, CheckRow::Failed, url + ": " + DescribeFailure(*a));
        if (nMax < 0) return Add(strCheck, CheckRow::Ok, QStringLiteral("%1: %2").arg(url).arg(a->nStatus));
        if (a->bTooLarge)
            return Add(strCheck, CheckRow::Failed,
                       QStringLiteral("%1: larger than the %2 bytes the window's panel takes").arg(url, Number(nMax)));
        Add(strCheck, CheckRow::Ok,
            QStringLiteral("%1: %2, %3 bytes (the panel takes up to %4)")
                .arg(url).arg(a->nStatus).arg(Number(a->body.size()), Number(nMax)));
    }

    // Held by reference, so the options must outlive the run.
    const CheckOptions& m_opt;
    // One probe serves all requests, so its network manager can keep connections open between
    // them.
    CHttpProbe m_probe;
    QElapsedTimer m_clock;
    QList<CheckRow> m_rows;
};

}  // namespace

// Sets just one of the two outputs: *pError on false, *pBaseUrl on true.
bool ParseHostUrl(const QString& strHost, QString* pBaseUrl, QString* pError) {
    const QString text = strHost.contains(QStringLiteral("://")) ? strHost : QStringLiteral("http://") + strHost;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || (url.path() != "" && url.path() != "/") || url.hasQuery() ||
        url.hasFragment() || url.port() == 0) {
        *pError = QStringLiteral("\"%1\" is not of the form host[:port], http://host[:port] or "
                                 "https://host[:port]").arg(strHost);
        return false;
    }
    *pBaseUrl = url.adjusted(QUrl::RemovePath).toString(QUrl::FullyEncoded);
    return true;
}

// The clock starts with the object, so the total bound runs from this call.
QList<CheckRow> CheckDeployment(const CheckOptions& options) { return CCheckRun(options).Run(); }

// Replaces whatever *pText held.
bool FormatCheckReport(const QList<CheckRow>& rows, qint64 nElapsedMs, QString* pText) {
    QString& out = *pText;
    // A negative width pads on the right. The longest name a file's checks produce, "1051 tracker
    // announce", has 21 characters and fits the column of 22; a longer one would be shown whole
    // and push its row to the right.
    out = QStringLiteral("%1 %2 %3\n").arg(QStringLiteral("check"), -22).arg(QStringLiteral("result"), -7).arg("detail");
    QStringList failed;
    for (const CheckRow& row : rows) {
        const QString result = row.result == CheckRow::Ok ? QStringLiteral("ok")
                               : row.result == CheckRow::Failed ? QStringLiteral("FAIL")
                                                                : QStringLiteral("skip");
        // The detail is filled in last, so a "%1" in a server's text stays as it is.
        out += QStringLiteral("%1 %2 %3\n").arg(row.strCheck, -22).arg(result, -7).arg(row.strDetail);
        if (row.result == CheckRow::Failed) failed << row.strCheck;
    }
    const QString seconds = QString::number(nElapsedMs / 1000.0, 'f', 1);
    // Skipped rows don't count as failures. CCheckRun adds one only after a Failed row for the
    // same file, so READY still means that every check ran; a new kind of skip would have to keep
    // to that.
    if (failed.isEmpty())
        out += QStringLiteral("\nverdict: READY, all %1 checks passed (%2 s)\n").arg(rows.size()).arg(seconds);
    else
        out += QStringLiteral("\nverdict: NOT READY, %1 of %2 checks failed (%3 s): %4\n")
                   .arg(failed.size()).arg(rows.size()).arg(seconds, failed.join(QStringLiteral(", ")));
    return failed.isEmpty();
}
