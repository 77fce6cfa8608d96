#include "app/WebPanel.h"

#include <QMouseEvent>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextDocument>

#include "app/WebPanelImage.h"
#include "app/WebPanelLinks.h"
#include "engine/PageNotifications.h"
#include "app/WebPanelPage.h"
#include "platform/Shell.h"

namespace {

constexpr int kTransferTimeoutMs = 10000;  // without progress
constexpr int kDeadlineMs = 20000;         // in all: a server that trickles bytes is cut off too
constexpr int kMaxImages = 32;
constexpr int kRelayoutMs = 250;           // pictures that arrive within it share one layout

// The panel's own text (the failure text, a page that sets no colours) is light,
// like the window's status lines; links are the skin's light teal.
const QColor kTextColour(Qt::white);
const QColor kLinkColour(0x9f, 0xd6, 0xdc);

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

}  // namespace

QUrl LinksPageUrl() { return QUrl(PublisherUrl(kLinksPagePath)); }

CmyDHtml::CmyDHtml(QWidget* pParent) : QTextBrowser(pParent), m_placeholder(1, 1) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // No background of its own: empty, loading or failed, the panel shows the skin.
    QPalette palette = this->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window})
        palette.setColor(role, Qt::transparent);
    palette.setColor(QPalette::Text, kTextColour);
    palette.setColor(QPalette::Link, kLinkColour);
    palette.setColor(QPalette::LinkVisited, kLinkColour);
    setPalette(palette);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    m_placeholder.fill(Qt::transparent);
    ShowDocument(NewDocument());
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_relayout.setSingleShot(true);
    m_relayout.setInterval(kRelayoutMs);
    connect(&m_relayout, &QTimer::timeout, this, &CmyDHtml::OnRelayoutTimer);
    connect(this, &QTextBrowser::anchorClicked, this, &CmyDHtml::OnLinkClicked);
}

QString CmyDHtml::FailureText() { return QStringLiteral("页面无法打开"); }

// A request bounded in time (without progress, and in all) and in size: past
// `nMaxBytes` (as announced or as received) `onTooLarge` runs.
QNetworkReply* CmyDHtml::Get(const QUrl& url, qint64 nMaxBytes, std::function<void()> onTooLarge) {
    QNetworkRequest request(url);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* pReply = m_network.get(request);
    QTimer::singleShot(kDeadlineMs, pReply, [pReply] { pReply->abort(); });
    connect(pReply, &QNetworkReply::downloadProgress, pReply,
            [nMaxBytes, onTooLarge = std::move(onTooLarge)](qint64 n, qint64 nTotal) {
                if (n > nMaxBytes || nTotal > nMaxBytes) onTooLarge();
            });
    return pReply;
}

void CmyDHtml::Navigate(const QUrl& url) {
    StopPage();
    if (QNetworkReply* pOld = m_pPageReply) {
        m_pPageReply = nullptr;  // its end is not this navigation's
        pOld->abort();
    }
    m_url = url;
    QNetworkReply* pReply = Get(url, kLinksPageMaxBytes, [this] {
        if (m_pPageReply) m_pPageReply->abort();
    });
    m_pPageReply = pReply;
    connect(pReply, &QNetworkReply::finished, this, [this, pReply] { OnPageReply(pReply); });
}

void CmyDHtml::OnPageReply(QNetworkReply* pReply) {
    pReply->deleteLater();
    if (pReply != m_pPageReply) return;  // a later navigation took over
    m_pPageReply = nullptr;
    QTextDocument* pDoc = nullptr;
    // A body that arrived whole before its size was seen is refused here.
    const QByteArray data = pReply->read(kLinksPageMaxBytes + 1);
    if (pReply->error() == QNetworkReply::NoError && data.size() <= kLinksPageMaxBytes) {
        m_url = pReply->url();  // after redirects
        m_strHtml = MarkNewWindowLinks(
            DecodePage(data, pReply->header(QNetworkRequest::ContentTypeHeader).toByteArray()), m_url);
        if (MarkupWithinBounds(m_strHtml)) pDoc = ImportPage();
    }
    if (pDoc) ShowDocument(pDoc);
    else RefusePage();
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

QTextDocument* CmyDHtml::NewDocument() {
    auto* pDoc = new QTextDocument(this);  // its resources are asked of loadResource below
    pDoc->setDefaultFont(font());
    pDoc->setDocumentMargin(0);
    pDoc->setBaseUrl(m_url);
    return pDoc;
}

// The page read into a document of its own, not yet laid out; null when its
// layout would reach beyond the bounds.
QTextDocument* CmyDHtml::ImportPage() {
    QTextDocument* pDoc = NewDocument();
    m_bImporting = true;
    pDoc->setHtml(m_strHtml);
    m_bImporting = false;
    if (LayoutWithinBounds(*pDoc, [this](const QUrl& url) { return m_images.value(url).size(); })) return pDoc;
    delete pDoc;
    return nullptr;
}

// Shows a document made by NewDocument in place of the one shown, which goes
// (the first one, the text control's own, is deleted by the control itself).
void CmyDHtml::ShowDocument(QTextDocument* pDoc) {
    QTextDocument* pOld = document();
    const bool bOurs = pOld && pOld != pDoc && pOld->parent() == this;
    setDocument(pDoc);
    if (bOurs) pOld->deleteLater();
}

void CmyDHtml::ShowFailure() {
    QTextDocument* pDoc = NewDocument();
    pDoc->setPlainText(FailureText());
    ShowDocument(pDoc);
}

// Forgets the page's pictures and ends what is still under way for it.
void CmyDHtml::StopPage() {
    ++m_nGeneration;
    m_relayout.stop();
    m_images.clear();
    m_nImagePixels = 0;
    m_importImages.clear();
    m_bReimport = m_bLayoutDirty = false;
    const QList<QNetworkReply*> replies = std::exchange(m_imageReplies, {});
    for (QNetworkReply* pReply : replies) pReply->abort();
}

void CmyDHtml::RefusePage() {
    StopPage();
    m_strHtml.clear();
    ShowFailure();
}

// Pictures come from the web or from data: addresses, each fetched and decoded
// once and shown when it arrives; nothing is read from local files. Every other
// resource (a style sheet of the page) is empty: never fetched, never read.
QVariant CmyDHtml::loadResource(int nType, const QUrl& name) {
    if (nType != QTextDocument::ImageResource) return QVariant(QString());
    const QUrl url = m_url.resolved(name);
    const auto it = m_images.constFind(url);
    if (it != m_images.constEnd()) return it->isNull() ? m_placeholder : *it;
    const bool bData = url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0;
    if ((!IsWebUrl(url) && !bData) || !AdmitImage(url)) return m_placeholder;
    if (bData) {
        // Checked and decoded like a fetched one, outside the layout that asked.
        QMetaObject::invokeMethod(
            this,
            [this, url, nGeneration = m_nGeneration] {
                if (nGeneration == m_nGeneration) OnImageBytes(url, DataUrlBytes(url));
            },
            Qt::QueuedConnection);
    } else {
        FetchImage(url);
    }
    return m_placeholder;
}

// Takes a picture on for the page, up to the page's number of pictures (past
// it, the placeholder stays).
bool CmyDHtml::AdmitImage(const QUrl& url) {
    m_images.insert(url, QPixmap());
    if (m_images.size() > kMaxImages) return false;
    if (m_bImporting) m_importImages.insert(url);
    return true;
}

void CmyDHtml::FetchImage(const QUrl& url) {
    QNetworkReply* pReply = Get(url, kMaxImageBytes, [this] { RefusePage(); });
    m_imageReplies.append(pReply);
    connect(pReply, &QNetworkReply::finished, this, [this, pReply, url] {
        pReply->deleteLater();
        if (!m_imageReplies.removeOne(pReply)) return;  // the page was left or refused
        const QByteArray bytes = pReply->read(kMaxImageBytes + 1);
        if (bytes.size() > kMaxImageBytes) RefusePage();
        else if (pReply->error() == QNetworkReply::NoError) OnImageBytes(url, bytes);
        else OnImageSettled(url, false);
    });
}

// A picture's bytes: its header is read first; a picture beyond the bounds of
// one picture or of the page refuses the page, one that cannot be read or
// decoded is not shown, any other is decoded once and handed to the document.
void CmyDHtml::OnImageBytes(const QUrl& url, const QByteArray& bytes) {
    const ImageHeader header = ReadImageHeader(bytes);
    if (header.IsReadable() && (!header.Fits() || m_nImagePixels + header.Pixels() > kMaxPageImagePixels)) {
        RefusePage();
        return;
    }
    QImage image = DecodeImage(bytes, header);
    if (image.isNull()) {
        OnImageSettled(url, false);
        return;
    }
    m_nImagePixels += header.Pixels();
    const QPixmap pixmap = QPixmap::fromImage(std::move(image));
    m_images.insert(url, pixmap);
    document()->addResource(QTextDocument::ImageResource, url, pixmap);
    OnImageSettled(url, true);
}

// A picture has arrived or failed: the page is laid out again once the short
// interval has run, or read in again once every picture its reading-in asked
// for (backgrounds, which are fixed at that time) has settled.
void CmyDHtml::OnImageSettled(const QUrl& url, bool bShown) {
    m_bLayoutDirty |= bShown;
    if (m_importImages.remove(url) && bShown) m_bReimport = true;
    if ((m_bLayoutDirty || (m_bReimport && m_importImages.isEmpty())) && !m_relayout.isActive())
        m_relayout.start();
}

void CmyDHtml::OnRelayoutTimer() {
    if (m_bReimport && m_importImages.isEmpty()) {
        m_bReimport = m_bLayoutDirty = false;
        if (QTextDocument* pDoc = ImportPage()) ShowDocument(pDoc);
        else RefusePage();
        return;
    }
    if (!m_bLayoutDirty) return;
    m_bLayoutDirty = false;
    QTextDocument* pDoc = document();
    if (!LayoutWithinBounds(*pDoc, [this](const QUrl& url) { return m_images.value(url).size(); })) {
        RefusePage();
        return;
    }
    pDoc->markContentsDirty(0, pDoc->characterCount());
}
