#pragma once
#include <QLabel>

// A line of white text drawn straight onto the skin: transparent, one line, cut
// at its right edge. The text is shown exactly as given, never read as markup,
// since it carries folder names and other text from outside. To assistive
// technology the line is a status text (role StatusBar, named by its text) and
// each new text is announced as a change of that name (QLabel does it).
class CStatusLine : public QLabel {
    Q_OBJECT
public:
    CStatusLine(const QFont& font, QWidget* pParent = nullptr);

    // Shows strText; a new text is announced.
    void SetText(const QString& strText);
};
