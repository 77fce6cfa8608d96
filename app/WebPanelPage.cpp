#include "app/WebPanelPage.h"

#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QVarLengthArray>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxNesting = 64;
constexpr int kMaxTableNesting = 3;
constexpr int kMaxSpan = 100;           // colspan, rowspan
constexpr qint64 kMaxTableCells = 4096;  // over all tables
constexpr qreal kMaxExtent = 4e6;        // pixels, in each direction
constexpr int kNameChars = 32;           // longer names are kept cut: no known tag is that long

// Reads tags as Qt's HTML parser does (QTextHtmlParser: any '<' opens a tag, words
// quoted or not, numeric character references in names, comments skipped, a
// closing tag closes up to its nearest open namesake, a paragraph or list item
// right inside its namesake closes it, table parts close up to their table or
// row), keeping a stack of the open elements. Where Qt's parser nests less still
// (a paragraph closes the inline elements it is in), this stack is deeper: it
// errs towards refusing.
class CMarkupScanner {
public:
    explicit CMarkupScanner(QStringView s) : m_s(s) {}

    bool Run() {
        while (m_pos < m_s.size())
            if (m_s[m_pos++] == u'<' && !Tag()) return false;
        return true;
    }

private:
    bool HasPrefix(QChar c, qsizetype offset = 0) const {
        return m_pos + offset < m_s.size() && m_s[m_pos + offset] == c;
    }
    void EatSpace() {
        while (m_pos < m_s.size() && m_s[m_pos].isSpace() && m_s[m_pos] != QChar::ParagraphSeparator) ++m_pos;
    }
    void SkipPast(QChar c) {
        while (m_pos < m_s.size())
            if (m_s[m_pos++] == c) return;
    }
    void Append(QString& word, QChar c) const {
        if (word.size() < kNameChars) word += c;
    }

    // After '&': a reference Qt may resolve (digits, or letters up to ';' within
    // nine characters) is taken whole; anything else leaves the '&' as it is.
    void Entity(QString& word) {
        const qsizetype start = m_pos;
        while (m_pos < m_s.size() && m_pos - start < 9 && m_s[m_pos] != u';' && !m_s[m_pos].isSpace()) ++m_pos;
        const QStringView ref = m_s.mid(start, m_pos - start);
        if (m_pos < m_s.size() && m_s[m_pos] == u';' && !ref.isEmpty()) {
            bool bOk = false;
            uint code = 0;
            if (ref.startsWith(u'#'))
                code = ref.size() > 1 && (ref[1] == u'x' || ref[1] == u'X') ? ref.mid(2).toUInt(&bOk, 16)
                                                                          : ref.mid(1).toUInt(&bOk, 10);
            if (bOk || std::all_of(ref.begin(), ref.end(), [](QChar c) { return c.isLetterOrNumber(); })) {
                ++m_pos;
                Append(word, bOk && code < 0x80 ? QChar(code) : QChar::ReplacementCharacter);
                return;
            }
        }
        m_pos = start;
        Append(word, u'&');
    }

    QString Word() {
        QString word;
        if (HasPrefix(u'"')) {
            ++m_pos;
            while (m_pos < m_s.size()) {
                const QChar c = m_s[m_pos++];
                if (c == u'"') break;
                if (c == u'&') Entity(word);
                else Append(word, c);
            }
        } else if (HasPrefix(u'\'')) {
            ++m_pos;
            while (m_pos < m_s.size()) {
                const QChar c = m_s[m_pos++];
                if (c == u'\'' && m_s[m_pos - 2] != u'\\') break;
                Append(word, c);
            }
        } else {
            while (m_pos < m_s.size()) {
                const QChar c = m_s[m_pos++];
                if (c == u'>' || (c == u'/' && HasPrefix(u'>')) || c == u'<' || c == u'=' || c.isSpace()) {
                    --m_pos;
                    break;
                }
                if (c == u'&') Entity(word);
                else Append(word, c);
            }
        }
        return word;
    }

    // Attributes up to the end of the tag; false for a span beyond the bound.
    bool Attributes() {
        while (m_pos < m_s.size()) {
            EatSpace();
            if (HasPrefix(u'>') || HasPrefix(u'/')) break;
            const QString key = Word().toLower();
            if (key.isEmpty()) break;
            EatSpace();
            if (!HasPrefix(u'=')) continue;
            ++m_pos;
            EatSpace();
            const QString value = Word();
            if (key == QLatin1String("colspan") || key == QLatin1String("rowspan")) {
                bool bOk = false;
                if (value.toInt(&bOk) > kMaxSpan && bOk) return false;
                if (!bOk && value.size() >= kNameChars) return false;  // a number cut short
            }
        }
        return true;
    }

    // The parents Qt allows an element (cells in rows, rows in tables, ...);
    // empty for any parent.
    static QList<QLatin1String> AllowedParents(const QString& name) {
        if (name == QLatin1String("td") || name == QLatin1String("th")) return {QLatin1String("tr")};
        if (name == QLatin1String("tr"))
            return {QLatin1String("table"), QLatin1String("thead"), QLatin1String("tbody"), QLatin1String("tfoot")};
        if (name == QLatin1String("thead") || name == QLatin1String("tbody") || name == QLatin1String("tfoot") ||
            name == QLatin1String("caption"))
            return {QLatin1String("table")};
        if (name == QLatin1String("dd")) return {QLatin1String("dt"), QLatin1String("dl")};
        if (name == QLatin1String("dt")) return {QLatin1String("dl")};
        if (name == QLatin1String("body")) return {QLatin1String("html")};
        return {};
    }

    void Pop() {
        if (m_open.last() == QLatin1String("table")) --m_nTables;
        m_open.removeLast();
    }

    bool Push(const QString& name) {
        // A paragraph or list item right inside its namesake becomes its sibling;
        // an element goes up to the nearest parent allowed to hold it (none: the top).
        if ((name == QLatin1String("p") || name == QLatin1String("li")) && !m_open.isEmpty() && m_open.last() == name)
            Pop();
        const QList<QLatin1String> parents = AllowedParents(name);
        if (!parents.isEmpty())
            while (!m_open.isEmpty() && !parents.contains(m_open.last())) Pop();
        m_open.append(name);
        if (name == QLatin1String("table")) ++m_nTables;
        return m_open.size() <= kMaxNesting && m_nTables <= kMaxTableNesting;
    }
    bool IsOpen(QLatin1String name) const { return std::find(m_open.begin(), m_open.end(), name) != m_open.end(); }

    void Close(const QString& name) {
        for (qsizetype i = m_open.size() - 1; i >= 0; --i) {
            if (m_open[i] != name) continue;
            while (m_open.size() > i) Pop();
            return;
        }
    }

    bool Tag() {
        EatSpace();
        if (HasPrefix(u'!')) {
            ++m_pos;
            if (HasPrefix(u'-') && HasPrefix(u'-', 1)) {
                const qsizetype end = m_s.indexOf(u"-->", m_pos + 2);
                m_pos = end < 0 ? m_s.size() : end + 3;
            } else {
                SkipPast(u'>');
            }
            return true;
        }
        if (HasPrefix(u'/')) {
            ++m_pos;
            const QString name = Word().toLower().trimmed();
            SkipPast(u'>');
            Close(name);
            return true;
        }
        const QString name = Word().toLower();
        if (m_pos < m_s.size() && m_s[m_pos].isSpace() && !Attributes()) return false;
        bool bClosed = false;
        while (m_pos < m_s.size() && m_s[m_pos] != u'>') bClosed |= m_s[m_pos++] == u'/';
        ++m_pos;
        // Qt puts a stray cell into a table and row of its own, and a stray row
        // into a table.
        const bool bCell = name == QLatin1String("td") || name == QLatin1String("th");
        if (bCell && !IsOpen(QLatin1String("tr")) && !(Push(QStringLiteral("table")) && Push(QStringLiteral("tr"))))
            return false;
        if (name == QLatin1String("tr") && !IsOpen(QLatin1String("table")) && !Push(QStringLiteral("table")))
            return false;
        const bool bEmpty = name.isEmpty() || name == QLatin1String("img") || name == QLatin1String("hr") ||
                            name == QLatin1String("br") || name == QLatin1String("meta");
        return bEmpty || bClosed || Push(name);
    }

    QStringView m_s;
    qsizetype m_pos = 0;
    QVarLengthArray<QString, kMaxNesting + 2> m_open;
    int m_nTables = 0;
};

// Upper bounds of the laid-out extent, in pixels, in each direction.
struct CExtent {
    qreal x = 0, y = 0;
    void Add(qreal dx, qreal dy) {
        x += std::abs(dx);
        y += std::abs(dy);
    }
    bool Fits() const { return x <= kMaxExtent && y <= kMaxExtent; }  // false for NaN as well
};

qreal FontPixels(const QTextCharFormat& f, qreal defaultPx) {
    qreal px = defaultPx;
    if (f.hasProperty(QTextFormat::FontPixelSize)) px = f.intProperty(QTextFormat::FontPixelSize);
    else if (f.hasProperty(QTextFormat::FontPointSize)) px = f.doubleProperty(QTextFormat::FontPointSize) * 4 / 3;
    if (f.intProperty(QTextFormat::FontSizeAdjustment) > 0) px *= 2.4;  // <big>, larger: at most 2.4 times
    return std::abs(px);
}

qreal LineHeight(const QTextBlockFormat& b, qreal px) {
    const qreal h = std::abs(b.lineHeight());
    switch (b.lineHeightType()) {
        case QTextBlockFormat::ProportionalHeight: return px * 1.5 * h / 100;
        case QTextBlockFormat::FixedHeight: return h;
        case QTextBlockFormat::MinimumHeight: return std::max(h, px * 1.5);
        case QTextBlockFormat::LineDistanceHeight: return px * 1.5 + h;
        default: return px * 1.5;
    }
}

qreal FixedLength(const QTextLength& l) { return l.type() == QTextLength::FixedLength ? l.rawValue() : 0; }

// The size Qt gives a picture: the page's width and height, one of them scaled by
// the picture's proportions, or the picture's own.
QSizeF ImageExtent(const QTextImageFormat& f, const QTextDocument& doc, const ImageSizeLookup& imageSize) {
    const bool bWidth = f.hasProperty(QTextFormat::ImageWidth), bHeight = f.hasProperty(QTextFormat::ImageHeight);
    if (bWidth && bHeight) return {f.width(), f.height()};
    QSizeF own = imageSize(doc.baseUrl().resolved(QUrl(f.name())));
    if (own.isEmpty()) own = QSizeF(1, 1);
    if (bWidth) return {f.width(), f.width() * own.height() / own.width()};
    if (bHeight) return {f.height() * own.width() / own.height(), f.height()};
    return own;
}

bool FramesWithinBounds(const QTextFrame* frame, CExtent& extent, qint64& nCells) {
    for (const QTextFrame* child : frame->childFrames()) {
        const QTextFrameFormat f = child->frameFormat();
        const qreal edges = 2 * (f.border() + f.padding()) + f.leftMargin() + f.rightMargin();
        extent.Add(edges + FixedLength(f.width()), edges + f.topMargin() + f.bottomMargin() + FixedLength(f.height()));
        if (const auto* table = qobject_cast<const QTextTable*>(child)) {
            const qint64 rows = table->rows(), columns = table->columns();
            nCells += rows * columns;
            if (nCells > kMaxTableCells) return false;
            const QTextTableFormat t = table->format();
            const qreal gap = t.cellSpacing() + 2 * t.cellPadding() + 2 * t.border();
            extent.Add((columns + 1) * gap, (rows + 1) * gap);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    const QTextTableCellFormat cell = table->cellAt(r, c).format().toTableCellFormat();
                    extent.Add(cell.leftPadding() + cell.rightPadding() + cell.leftBorder() + cell.rightBorder(),
                               cell.topPadding() + cell.bottomPadding() + cell.topBorder() + cell.bottomBorder());
                }
        }
        if (!extent.Fits() || !FramesWithinBounds(child, extent, nCells)) return false;
    }
    return true;
}

}  // namespace

QString DecodePage(const QByteArray& data, const QByteArray& contentType) {
    QByteArray name;
    const qsizetype at = contentType.toLower().indexOf("charset=");
    if (at >= 0) {
        name = contentType.mid(at + 8);
        const qsizetype end = name.indexOf(';');
        if (end >= 0) name.truncate(end);
        name = name.trimmed();
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.mid(1, name.size() - 2);
    }
    QStringDecoder decoder(name.isEmpty() ? QByteArray() : name);
    if (name.isEmpty() || !decoder.isValid()) decoder = QStringDecoder::decoderForHtml(data);  // names such as GBK too
    if (!decoder.isValid()) decoder = QStringDecoder(QStringConverter::Utf8);
    return decoder.decode(data);
}

bool MarkupWithinBounds(QStringView html) { return CMarkupScanner(html).Run(); }

bool LayoutWithinBounds(const QTextDocument& doc, const ImageSizeLookup& imageSize) {
    CExtent extent;
    const qreal defaultPx = doc.defaultFont().pixelSize() > 0 ? doc.defaultFont().pixelSize()
                                                               : doc.defaultFont().pointSizeF() * 4 / 3;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat b = block.blockFormat();
        extent.Add(b.leftMargin() + b.rightMargin() + b.textIndent() + b.indent() * doc.indentWidth(),
                   b.topMargin() + b.bottomMargin() + LineHeight(b, FontPixels(block.charFormat(), defaultPx)));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat c = fragment.charFormat();
            if (c.isImageFormat()) {
                const QSizeF size = ImageExtent(c.toImageFormat(), doc, imageSize);
                extent.Add(fragment.length() * size.width(), fragment.length() * size.height());
            } else {
                const qreal px = FontPixels(c, defaultPx);
                qreal spacing = std::abs(c.fontWordSpacing());
                if (c.hasProperty(QTextFormat::FontLetterSpacing))
                    spacing += c.fontLetterSpacingType() == QFont::AbsoluteSpacing
                                   ? std::abs(c.fontLetterSpacing())
                                   : px * std::abs(c.fontLetterSpacing() / 100 - 1);
                // Each character may end up on a line of its own.
                extent.Add(fragment.length() * (px + spacing), fragment.length() * LineHeight(b, px));
            }
        }
        if (!extent.Fits()) return false;
    }
    qint64 nCells = 0;
    return FramesWithinBounds(doc.rootFrame(), extent, nCells) && extent.Fits();
}
