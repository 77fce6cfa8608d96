// Qt's own texts come from its Chinese catalogue: the standard buttons read as
// the program has always shown them, and the text boxes' context menu (the rate
// boxes) is Chinese.
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "app/desktop/QtTranslations.h"

// Loads the Chinese catalogue once, then builds real Qt widgets and compares the texts they show.
// Qt looks a text up when the widget makes it, so the catalogue has to be installed before any
// button or menu is created.
class QtTranslationsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // If this fails, QTest runs none of the test functions.
    void initTestCase() { QVERIFY(LoadQtTranslations()); }

    void standardButtons_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << QStringLiteral("是(&Y)");
        QTest::newRow("No") << int(QMessageBox::No) << QStringLiteral("否(&N)");
        QTest::newRow("OK") << int(QMessageBox::Ok) << QStringLiteral("确定");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << QStringLiteral("取消");
    }
    void standardButtons() {
        QFETCH(int, button);
        QFETCH(QString, text);
        QMessageBox box;
        box.setStandardButtons(QMessageBox::StandardButton(button));
        QCOMPARE(box.button(QMessageBox::StandardButton(button))->text(), text);
    }

    void textBoxContextMenu() {
        QLineEdit edit(QStringLiteral("无限速"));
        // The line edit hands the menu over to the caller, who must delete it.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        // Qt puts the shortcut after a tab in the action's text. Only the part before it is kept,
        // so "复制(&C)", a tab and "Ctrl+C" give "复制(&C)".
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) texts << a->text().section(QLatin1Char('\t'), 0, 0);
        for (const QString& expected : {QStringLiteral("撤消(&U)"), QStringLiteral("复制(&C)"),
                                        QStringLiteral("粘贴(&P)"), QStringLiteral("全选")})
            QVERIFY2(texts.contains(expected), qPrintable(texts.join(" | ")));
    }
};

QTEST_MAIN(QtTranslationsTest)
#include "tst_qt_translations.moc"
