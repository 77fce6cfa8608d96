#include "app/WebPanelLinks.h"

#include <QRegularExpression>
#include <tuple>
#include <utility>

namespace {

// One attribute's value in a tag, quoted or not.
QRegularExpression AttributeExpression(const char* name) {
    return QRegularExpression(
        QStringLiteral("\\s%1\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))").arg(QLatin1String(name)),
        QRegularExpression::CaseInsensitiveOption);
}

QString AttributeValue(const QString& strTag, const QRegularExpression& re) {
    const QRegularExpressionMatch m = re.match(strTag);
    if (!m.hasMatch()) return QString();
    for (int i = 1; i <= 3; ++i)
        if (m.capturedStart(i) >= 0) return m.captured(i);
    return QString();
}

// True for a target that names another window ("_blank", a frame name) rather
// than the panel itself.
bool IsOtherWindow(const QString& strTarget) {
    const QString t = strTarget.trimmed().toLower();
    return !t.isEmpty() && t != QLatin1String("_self") && t != QLatin1String("_top") &&
           t != QLatin1String("_parent");
}

// The next anchor's opening tag ("<a", a space, up to the first '>') at or after
// `from`, as [start, end); {-1, -1} when there is none. A page whose last '<a '
// has no '>' ends the search there, so a page is read once whatever it holds.
std::pair<qsizetype, qsizetype> NextAnchor(QStringView html, qsizetype from) {
    for (qsizetype lt = html.indexOf(u'<', from); lt >= 0 && lt + 2 < html.size(); lt = html.indexOf(u'<', lt + 1)) {
        if ((html[lt + 1] != u'a' && html[lt + 1] != u'A') || !html[lt + 2].isSpace()) continue;
        const qsizetype gt = html.indexOf(u'>', lt + 3);
        if (gt < 0) break;
        return {lt, gt + 1};
    }
    return {-1, -1};
}

}  // namespace

QString MarkNewWindowLinks(const QString& strHtml, const QUrl& base) {
    static const QRegularExpression target = AttributeExpression("target");
    static const QRegularExpression href = AttributeExpression("href");
    static const QRegularExpression hrefAttribute(
        QStringLiteral("(\\shref\\s*=\\s*)(?:\"[^\"]*\"|'[^']*'|[^\\s>]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(strHtml.size());
    qsizetype nDone = 0;
    for (auto [start, end] = NextAnchor(strHtml, 0); start >= 0; std::tie(start, end) = NextAnchor(strHtml, end)) {
        QString strTag = strHtml.mid(start, end - start);
        if (IsOtherWindow(AttributeValue(strTag, target))) {
            const QUrl url = base.resolved(QUrl(AttributeValue(strTag, href)));
            const QString marked = QString::fromLatin1(kNewWindowScheme) + QLatin1Char(':') +
                                   QString::fromLatin1(QUrl::toPercentEncoding(url.toString()));
            strTag.replace(hrefAttribute, QStringLiteral("\\1\"") + marked + QLatin1Char('"'));
        }
        out += QStringView(strHtml).mid(nDone, start - nDone);
        out += strTag;
        nDone = end;
    }
    out += QStringView(strHtml).mid(nDone);
    return out;
}

QUrl NewWindowTarget(const QUrl& link) {
    if (link.scheme() != QLatin1String(kNewWindowScheme)) return QUrl();
    return QUrl(QUrl::fromPercentEncoding(link.path(QUrl::FullyEncoded).toLatin1()));
}

bool IsWebUrl(const QUrl& url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}
