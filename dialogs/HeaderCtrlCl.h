#pragma once
#include <QColor>
#include <QHeaderView>
#include <QStringList>

// The column header of CListCtrlCl, painted by itself: each item and the area right
// of the last one are shaded line by line from a top colour downward, items are
// parted by a one-pixel divider, and the titles are drawn in their own colour and
// font, vertically centred. The owner sets the fields before the first paint.
class CHeaderCtrlCl : public QHeaderView {
    Q_OBJECT
public:
    explicit CHeaderCtrlCl(QWidget* pParent = nullptr);

    // Header height: the height the view computes, times m_fHeightFactor,
    // truncated toward zero.
    QSize sizeHint() const override;

    QStringList m_saTitles;     // entry i: title of column i (CListCtrlCl::AddColumn)
    QString m_strAlign;         // character i: '0' left, '1' centre, '2' right
    int m_nTopRed = 18;         // colour of the top line of the shading
    int m_nTopGreen = 13;
    int m_nTopBlue = 11;
    int m_nShadeStep = 8;       // taken off each component per line down; stops at 0
    float m_fHeightFactor = 1.0f;
    int m_nTitleFontHeight = 12;
    int m_nTitleFontWidth = 0;
    QColor m_crTitle = QColor(148, 148, 148);

protected:
    void paintEvent(QPaintEvent* e) override;
    void OnPaint();

private:
    // Shades the columns [nLeft, nRight) over the lines 0 .. height() inclusive.
    void ShadeRect(QPainter& dc, int nLeft, int nRight) const;
};

// '0' left, '1' centre, '2' right; any other character (or none) centres.
Qt::Alignment AlignmentFromCode(const QString& strAlign, int nColumn);
