/*
 * Paints a list header without help from the style. A paint event goes straight to OnPaint, which
 * shades each visible section, draws its title over the shading and finally shades the space to
 * the right. Titles and alignment codes are looked up by column index, and the list's cells go
 * through the same alignment function, so a column's title and its cells are aligned alike.
 */
#include "dialogs/HeaderCtrlCl.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "dialogs/ListFont.h"

Qt::Alignment AlignmentFromCode(const QString& strAlign, int nColumn) {
    const QChar c = nColumn < strAlign.size() ? strAlign.at(nColumn) : QChar();
    if (c == QLatin1Char('0')) return Qt::AlignLeft;
    if (c == QLatin1Char('2')) return Qt::AlignRight;
    return Qt::AlignHCenter;
}

CHeaderCtrlCl::CHeaderCtrlCl(QWidget* pParent) : QHeaderView(Qt::Horizontal, pParent) {}

QSize CHeaderCtrlCl::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(static_cast<int>(size.height() * m_fHeightFactor));
    return size;
}

void CHeaderCtrlCl::paintEvent(QPaintEvent*) { OnPaint(); }

void CHeaderCtrlCl::ShadeRect(QPainter& dc, int nLeft, int nRight) const {
    // With the default colour 18, 13, 11 and step 8, the second line is 10, 5, 3, the third 2, 0,
    // 0, and from the fourth on all lines are black.
    int r = m_nTopRed, g = m_nTopGreen, b = m_nTopBlue;
    // The line at height() lies outside the header and is clipped.
    for (int y = 0; y <= height(); ++y) {
        if (nRight > nLeft) dc.fillRect(nLeft, y, nRight - nLeft, 1, QColor(qRgb(r, g, b)));
        r = std::max(0, r - m_nShadeStep);
        g = std::max(0, g - m_nShadeStep);
        b = std::max(0, b - m_nShadeStep);
    }
}

void CHeaderCtrlCl::OnPaint() {
    QPainter dc(viewport());
    const int n = count();
    // A single section of width 101 at position 0 is shaded over 1 to 100, and the rest starts at
    // 102, so column 101 stays as its closing divider. With no visible section the rest starts at
    // 0.
    int nLastRight = -1;  // the area right of the items starts one pixel further
    for (int i = 0; i < n; ++i) {
        if (isSectionHidden(i)) continue;
        QRect rc(sectionViewportPosition(i), 0, sectionSize(i), height());
        nLastRight = std::max(nLastRight, rc.left() + rc.width());
        // The item's left column stays unpainted: the divider.
        ShadeRect(dc, rc.left() + 1, rc.left() + rc.width());

        const QFont font = CreateListFont(m_nTitleFontHeight, m_nTitleFontWidth);
        dc.setFont(font);
        dc.setPen(m_crTitle);
        const Qt::Alignment align = AlignmentFromCode(m_strAlign, i);
        if (align == Qt::AlignLeft) rc.setLeft(rc.left() + 3);
        else if (align == Qt::AlignRight) rc.setRight(rc.right() - 3);
        rc.translate(0, (rc.height() - QFontMetrics(font).height()) / 2);
        const QString strTitle = i < m_saTitles.size()
                                     ? m_saTitles.at(i)
                                     : model() ? model()->headerData(i, orientation()).toString()
                                               : QString();
        // No single-line or no-prefix treatment: '&' marks a mnemonic, '\n' breaks.
        dc.drawText(rc, align | Qt::AlignTop | Qt::TextShowMnemonic, strTitle);
    }
    ShadeRect(dc, nLastRight + 1, viewport()->width());
}
