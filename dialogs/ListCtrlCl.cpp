/*
 * Turns a tree widget into a flat report list that paints its own rows. Columns come first,
 * through AddColumn, which feeds both the view and the header's title and alignment lists; rows
 * are then inserted and filled by index. On painting, drawRow finds the selection state and
 * DrawItem fills and writes the cells, so the delegate serves only to measure rows, through
 * MeasureItem.
 */
#include "dialogs/ListCtrlCl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>

#include "dialogs/ListFont.h"

namespace {

// Passes each row measurement through the list's MeasureItem.
class CListItemMeasure : public QStyledItemDelegate {
public:
    explicit CListItemMeasure(CListCtrlCl* pList) : QStyledItemDelegate(pList), m_pList(pList) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        int nHeight = size.height();
        m_pList->MeasureItem(nHeight);
        size.setHeight(nHeight);
        return size;
    }

private:
    CListCtrlCl* m_pList;
};

}  // namespace

CListCtrlCl::CListCtrlCl(QWidget* pParent)
    : QTreeWidget(pParent), m_ctlHeader(new CHeaderCtrlCl(this)) {
    setHeader(m_ctlHeader);
    m_ctlHeader->setStretchLastSection(false);
    m_ctlHeader->setSectionsMovable(false);
    m_ctlHeader->setSectionsClickable(false);  // no sorting header
    m_ctlHeader->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A QTreeWidget starts with one column; without this, the first AddColumn would leave a stray
    // column beside its own.
    setColumnCount(0);
    setItemDelegate(new CListItemMeasure(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view measure one row and use its height for the others, which fits the single
    // m_nItemHeight.
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(true);
}

int CListCtrlCl::AddColumn(int nCol, const QString& strTitle) {
    // Title and alignment code go to the end whatever nCol is, so entry i belongs to column i only
    // while columns are added in order.
    m_ctlHeader->m_saTitles.append(strTitle);
    m_ctlHeader->m_strAlign.append(QLatin1Char('0'));
    nCol = qBound(0, nCol, columnCount());
    model()->insertColumn(nCol);
    headerItem()->setText(nCol, strTitle);
    headerItem()->setTextAlignment(nCol, Qt::AlignLeft | Qt::AlignVCenter);
    m_ctlHeader->resizeSection(nCol, 101);
    return nCol;
}

int CListCtrlCl::InsertItem(int nItem, const QString& strText) {
    nItem = qBound(0, nItem, topLevelItemCount());
    auto* pItem = new QTreeWidgetItem;
    pItem->setText(0, strText);
    insertTopLevelItem(nItem, pItem);
    return nItem;
}

BOOL CListCtrlCl::SetItemText(int nItem, int nSubItem, const QString& strText) {
    QTreeWidgetItem* pItem = topLevelItem(nItem);
    // A row out of range comes back from topLevelItem as null; such a row or column is refused and
    // nothing changes.
    if (!pItem || nSubItem < 0 || nSubItem >= columnCount()) return FALSE;
    pItem->setText(nSubItem, strText);
    return TRUE;
}

QString CListCtrlCl::GetItemText(int nItem, int nSubItem) const {
    const QTreeWidgetItem* pItem = topLevelItem(nItem);
    return pItem ? pItem->text(nSubItem) : QString();
}

BOOL CListCtrlCl::DeleteAllItems() {
    clear();
    return TRUE;
}

void CListCtrlCl::SetBkColor(const QColor& cr) {
    // Base is the role the viewport fills its background with, so one colour serves the empty area
    // and the unselected cells.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, cr);
    setPalette(pal);
}

QColor CListCtrlCl::GetBkColor() const { return palette().color(QPalette::Base); }

void CListCtrlCl::MeasureItem(int& nItemHeight) const {
    if (m_nItemHeight > 0) nItemHeight = m_nItemHeight;
}

void CListCtrlCl::drawRow(QPainter* pPainter, const QStyleOptionViewItem&,
                          const QModelIndex& index) const {
    // Rows are selected whole, so column 0 answers for the other cells too.
    const bool bSelected = selectionModel() && selectionModel()->isSelected(index.siblingAtColumn(0));
    DrawItem(*pPainter, index.row(), bSelected);
}

void CListCtrlCl::DrawItem(QPainter& dc, int nItem, bool bSelected) const {
    const QTreeWidgetItem* pItem = topLevelItem(nItem);
    if (!pItem) return;
    // The view's stock font places the text; the cell font draws it.
    const int nTextHeight = QFontMetrics(QApplication::font()).height();
    // Taking the Active group keeps the highlight the same when the window loses focus.
    const QColor crFill = bSelected ? palette().color(QPalette::Active, QPalette::Highlight) : GetBkColor();
    for (int i = 0; i < columnCount(); ++i) {
        QRect rc = visualRect(indexFromItem(pItem, i));
        if (rc.isEmpty()) continue;
        const QString strText = pItem->text(i).left(kMaxCellText);
        // The first cell's fill reaches two pixels further left. adjusted returns a copy, so the
        // text does not move with it.
        dc.fillRect(i == 0 ? rc.adjusted(-2, 0, 0, 0) : rc, crFill);
        const Qt::Alignment align = AlignmentFromCode(m_ctlHeader->m_strAlign, i);
        rc.translate(0, (rc.height() - nTextHeight) / 2);
        dc.setPen(m_crCellText);
        dc.setFont(CreateListFont(m_nCellFontHeight, m_nCellFontWidth));
        // No single-line or no-prefix treatment: '&' marks a mnemonic, '\n' breaks.
        dc.drawText(rc, align | Qt::AlignTop | Qt::TextShowMnemonic, strText);
    }
}
