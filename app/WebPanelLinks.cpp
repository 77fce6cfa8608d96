#include "app/WebPanelLinks.h"

#include <QRegularExpression>

namespace {

// One attribute's value in a tag, quoted or not.
QString AttributeValue(const QString& strTag, const QString& strName) {
    const QRegularExpression re(
        QStringLiteral("\\s%1\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))").arg(strName),
        QRegularExpression::CaseInsensitiveOption);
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

}  // namespace

QString MarkNewWindowLinks(const QString& strHtml, const QUrl& base) {
    static const QRegularExpression anchor(QStringLiteral("<a\\s[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression href(
        QStringLiteral("(\\shref\\s*=\\s*)(?:\"[^\"]*\"|'[^']*'|[^\\s>]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(strHtml.size());
    qsizetype nDone = 0;
    QRegularExpressionMatchIterator it = anchor.globalMatch(strHtml);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString strTag = m.captured();
        if (IsOtherWindow(AttributeValue(strTag, QStringLiteral("target")))) {
            const QUrl target = base.resolved(QUrl(AttributeValue(strTag, QStringLiteral("href"))));
            const QString marked = QString::fromLatin1(kNewWindowScheme) + QLatin1Char(':') +
                                   QString::fromLatin1(QUrl::toPercentEncoding(target.toString()));
            strTag.replace(href, QStringLiteral("\\1\"") + marked + QLatin1Char('"'));
        }
        out += QStringView(strHtml).mid(nDone, m.capturedStart() - nDone);
        out += strTag;
        nDone = m.capturedEnd();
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
