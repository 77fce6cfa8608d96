#include "app/WebPanel.h"

#include <QMouseEvent>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTextDocument>

#include "app/WebPanelLinks.h"
#include "engine/PageNotifications.h"
#include "platform/Shell.h"

namespace {

constexpr int kTimeoutMs = 10000;
constexpr qint64 kMaxPageBytes = 2 * 1024 * 1024;
constexpr qint64 kMaxImageBytes = 1024 * 1024;
constexpr int kMaxImages = 32;

// Drops what would give the page hover effects, a context menu or a scrolling
// mode; passes the left button, double clicks, the wheel and the keys.
class CBrowserMouseFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        switch (e->type()) {
            case QEvent::MouseMove:
            case QEvent::ContextMenu: return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease: {
                const Qt::MouseButton b = static_cast<QMouseEvent*>(e)->button();
                return b == Qt::RightButton || b == Qt::MiddleButton;
            }
            default: return false;
        }
    }
};

// A reply that grows past `nMax` bytes is cut off.
void LimitSize(QNetworkReply* pReply, qint64 nMax) {
    QObject::connect(pReply, &QNetworkReply::downloadProgress, pReply, [pReply, nMax](qint64 n, qint64) {
        if (n > nMax) pReply->abort();
    });
}

QString DecodePage(const QByteArray& data, const QByteArray& contentType) {
    QByteArray name;
    const qsizetype at = contentType.toLower().indexOf("charset=");
    if (at >= 0) name = contentType.mid(at + 8).trimmed();
    QStringDecoder decoder(name.isEmpty() ? QByteArray() : name);
    if (name.isEmpty() || !decoder.isValid()) {
        const std::optional<QStringConverter::Encoding> e = QStringConverter::encodingForHtml(data);
        decoder = QStringDecoder(e.value_or(QStringConverter::Utf8));
    }
    return decoder.decode(data);
}

}  // namespace

QUrl LinksPageUrl() { return QUrl(PublisherUrl(kLinksPagePath)); }

CmyDHtml::CmyDHtml(QWidget* pParent) : QTextBrowser(pParent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    document()->setDocumentMargin(0);
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    connect(this, &QTextBrowser::anchorClicked, this, &CmyDHtml::OnLinkClicked);
}

QString CmyDHtml::FailureText() { return QStringLiteral("页面无法打开"); }

void CmyDHtml::Navigate(const QUrl& url) {
    if (m_pPageReply) m_pPageReply->abort();
    m_url = url;
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply* pReply = m_network.get(request);
    m_pPageReply = pReply;
    LimitSize(pReply, kMaxPageBytes);
    connect(pReply, &QNetworkReply::finished, this, [this, pReply] { OnPageReply(pReply); });
}

void CmyDHtml::OnPageReply(QNetworkReply* pReply) {
    pReply->deleteLater();
    if (pReply != m_pPageReply) return;  // a later navigation took over
    m_pPageReply = nullptr;
    if (pReply->error() != QNetworkReply::NoError) {
        m_strHtml.clear();
        setPlainText(FailureText());
    } else {
        m_url = pReply->url();  // after redirects
        m_images.clear();
        m_strHtml = MarkNewWindowLinks(
            DecodePage(pReply->readAll(), pReply->header(QNetworkRequest::ContentTypeHeader).toByteArray()),
            m_url);
        document()->setBaseUrl(m_url);
        setHtml(m_strHtml);
    }
    OnNavigateComplete();
}

// Every completed navigation comes here; the mouse filter is installed at the
// first one and never again.
void CmyDHtml::OnNavigateComplete() {
    if (!m_pMouseFilter) {
        m_pMouseFilter = new CBrowserMouseFilter(viewport());
        viewport()->installEventFilter(m_pMouseFilter);
        installEventFilter(m_pMouseFilter);
    }
    Q_EMIT navigateComplete(m_url);
}

void CmyDHtml::OnLinkClicked(const QUrl& link) {
    const QUrl other = NewWindowTarget(link);
    if (!other.isEmpty()) {
        if (IsWebUrl(other)) ShellOpen(other.toString());
        return;
    }
    const QUrl target = m_url.resolved(link);
    if (target.hasFragment() && target.adjusted(QUrl::RemoveFragment) == m_url.adjusted(QUrl::RemoveFragment)) {
        scrollToAnchor(target.fragment());
        return;
    }
    if (IsWebUrl(target)) Navigate(target);
}

// Images come from the web only, fetched once each and shown when they arrive;
// nothing is read from local files.
QVariant CmyDHtml::loadResource(int nType, const QUrl& name) {
    if (nType != QTextDocument::ImageResource) return QVariant();
    const QUrl url = m_url.resolved(name);
    if (!IsWebUrl(url)) return QVariant();
    const auto it = m_images.constFind(url);
    if (it != m_images.constEnd()) return it->isEmpty() ? QVariant() : QVariant(*it);
    FetchImage(url);
    return QVariant();
}

void CmyDHtml::FetchImage(const QUrl& url) {
    m_images.insert(url, QByteArray());
    if (m_images.size() > kMaxImages) return;
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply* pReply = m_network.get(request);
    LimitSize(pReply, kMaxImageBytes);
    const QUrl page = m_url;
    connect(pReply, &QNetworkReply::finished, this, [this, pReply, url, page] {
        pReply->deleteLater();
        if (pReply->error() != QNetworkReply::NoError || page != m_url) return;
        m_images.insert(url, pReply->readAll());
        setHtml(m_strHtml);  // lays the page out again with the image
    });
}
