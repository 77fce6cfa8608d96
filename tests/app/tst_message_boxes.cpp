// The real message boxes (no answering hook): a Yes/No box is answered only by its
// buttons, as the platform's own are; an OK box may be closed by Escape.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>
#include <QtTest>

#include "app/desktop/QtTranslations.h"
#include "platform/ModalQuestions.h"

namespace {

// Runs `step` on the open box once the modal loop runs.
void OnTheBox(std::function<void(QMessageBox*)> step, int ms = 100) {
    QTimer::singleShot(ms, [step] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        step(box);
    });
}

}  // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(LoadQtTranslations()); }  // the buttons' texts, as the program loads them

    void yesNoIgnoresEscapeAndClose_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes") << QStringLiteral("是(&Y)") << IDYES;
        QTest::newRow("No") << QStringLiteral("否(&N)") << IDNO;
    }
    void yesNoIgnoresEscapeAndClose() {
        QFETCH(QString, button);
        QFETCH(int, answer);
        bool bStillOpen = false;
        OnTheBox([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        OnTheBox([](QMessageBox* box) { box->close(); }, 200);
        OnTheBox(
            [&](QMessageBox* box) {
                bStillOpen = box->isVisible();
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == button) b->click();
            },
            300);
        const int result = ShowMessageBox(nullptr, QStringLiteral("下载已经完成，是否立即安装？"),
                                          QStringLiteral("安装提示"), MB_YESNO | MB_ICONQUESTION);
        QVERIFY(bStillOpen);
        QCOMPARE(result, answer);
    }

    // Texts that carry a folder name are shown as they are: markup in the name is
    // neither rendered nor dropped, on screen or for assistive technology.
    void markupInAFolderNameIsText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<unsigned>("type");
        QTest::newRow("continue in the remembered folder")
            << QStringLiteral("上次下载保存路径“/home/玩家/<b>游戏</b>/”，是否继续上次下载？") << unsigned(MB_YESNO);
        QTest::newRow("folder refused")
            << QStringLiteral("<img src=\"/usr/share/pixmaps/debian-logo.png\">无法使用保存路径“/media/<i>u</i>/”：没有权限。请选择其他文件夹。")
            << unsigned(MB_OK | MB_ICONEXCLAMATION);
        QTest::newRow("link")
            << QStringLiteral("上次下载保存路径“/srv/<a href=\"http://127.0.0.1:9/\">点此</a>/”，是否继续上次下载？")
            << unsigned(MB_YESNO);
    }
    void markupInAFolderNameIsText() {
        QFETCH(QString, text);
        QFETCH(unsigned, type);
        QVERIFY(Qt::mightBeRichText(text));  // what an automatic format would render
        QString shown, read;
        Qt::TextFormat format = Qt::AutoText;
        OnTheBox([&](QMessageBox* box) {
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                format = label->textFormat();
                shown = label->text();
                read = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
            }
            box->buttons().first()->click();
        });
        ShowMessageBox(nullptr, text, QStringLiteral("ZQ3Downloader"), type);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, text);
        QCOMPARE(read, text);
    }

    void okBoxClosesWithEscape() {
        OnTheBox([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        QElapsedTimer t;
        t.start();
        QCOMPARE(AppMessageBox(QStringLiteral("载入种子失败!")), IDOK);
        QVERIFY(t.elapsed() < 5000);
    }
};

QTEST_MAIN(MessageBoxTest)
#include "tst_message_boxes.moc"
