// The real message boxes (no answering hook): a Yes/No box is answered only by its
// buttons, as the platform's own are; an OK box may be closed by Escape.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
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
