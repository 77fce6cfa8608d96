#pragma once
#include <QColor>
#include <QTreeWidget>

#include "dialogs/HeaderCtrlCl.h"
#include "platform/WinTypes.h"

// A report list that draws every cell itself: the list's background colour, or
// the highlight colour behind every cell of the selected row; the text in
// m_crCellText and the cell font, aligned as the header's alignment codes say.
// Its header is a CHeaderCtrlCl. Columns are added with AddColumn, in order.
class CListCtrlCl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CListCtrlCl(QWidget* pParent = nullptr);

    // Appends a column at nCol: the title, alignment '0' (left), 101 pixels wide.
    int AddColumn(int nCol, const QString& strTitle);

    int InsertItem(int nItem, const QString& strText);
    BOOL SetItemText(int nItem, int nSubItem, const QString& strText);
    QString GetItemText(int nItem, int nSubItem) const;
    int GetItemCount() const { return topLevelItemCount(); }
    BOOL DeleteAllItems();

    // The list's background colour: behind unselected cells and below the rows.
    void SetBkColor(const QColor& cr);
    QColor GetBkColor() const;

    CHeaderCtrlCl* const m_ctlHeader;  // owned by the list
    int m_nItemHeight = 0;             // row height; 0 or less keeps the view's own
    QColor m_crCellText = QColor(0, 0, 0);
    int m_nCellFontHeight = 12;
    int m_nCellFontWidth = 0;

    // Longest cell text drawn; the rest is cut off.
    static constexpr int kMaxCellText = 511;

    // The row height to use, given the one the view measured.
    void MeasureItem(int& nItemHeight) const;

protected:
    void drawRow(QPainter* pPainter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    // Paints all cells of row nItem.
    void DrawItem(QPainter& dc, int nItem, bool bSelected) const;
};
