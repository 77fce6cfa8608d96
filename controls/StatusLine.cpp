#include "controls/StatusLine.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

// What assistive technology sees of a status line: a status text whose name is
// the text as shown (QLabel's own interface would strip '&' from it and call it
// static text).
class CStatusLineAccessible : public QAccessibleWidget {
public:
    explicit CStatusLineAccessible(QWidget* pWidget) : QAccessibleWidget(pWidget, QAccessible::StatusBar) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* StatusLineAccessible(const QString& strClass, QObject* pObject) {
    if (strClass == QLatin1String("CStatusLine") && pObject && pObject->isWidgetType())
        return new CStatusLineAccessible(static_cast<QWidget*>(pObject));
    return nullptr;
}

}  // namespace

CStatusLine::CStatusLine(const QFont& font, QWidget* pParent) : QLabel(pParent) {
    static const bool bFactoryInstalled = (QAccessible::installFactory(&StatusLineAccessible), true);
    Q_UNUSED(bFactoryInstalled);
    setFont(font);
    setTextFormat(Qt::PlainText);
    // One line, cut at the right edge: a wrapped second line would show only its
    // top pixels in the line's height.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // White text with the skin showing through.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setAutoFillBackground(false);
}

void CStatusLine::SetText(const QString& strText) {
    setText(strText);  // QLabel announces a new text as a change of the name
}
