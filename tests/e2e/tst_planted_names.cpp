// Something planted under a payload name in the save folder after the folder was
// checked, while the first file downloads: a link to a file elsewhere, a link to
// nowhere, a FIFO. The next torrent is not added; the download pauses and the
// user is told which file and what is wrong. Nothing is written through the link,
// and the download goes on once the name is cleared (Continue) or in another
// folder.
#include <sys/stat.h>

#include "tests/e2e/E2eFixture.h"

class PlantedNamesTest : public CE2eFixture {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Init(); }
    void cleanup() { StopSwarm(); }

    void plantedName_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("otherFolder");  // Yes: move to another folder; No: clear it, Continue
        const QString link = QStringLiteral("文件“ZQ3_Full_Setup-2.bin”是一个链接");
        QTest::newRow("a link to the user's file, then Continue") << "link" << link << false;
        QTest::newRow("a link to nowhere, then Continue") << "dangling link" << link << false;
        QTest::newRow("a FIFO, then Continue")
            << "fifo" << QStringLiteral("文件“ZQ3_Full_Setup-2.bin”不是普通文件") << false;
        QTest::newRow("a link to the user's file, then another folder") << "link" << link << true;
    }
    void plantedName() {
        QFETCH(QString, planted);
        QFETCH(QString, cause);
        QFETCH(bool, otherFolder);
        // Slow sources: the second torrent is added some seconds after the start.
        QVERIFY(StartSwarm({"--peers", "2", "--rate", "12000"}));
        const QString runDir = NewRunDir();
        const QString folder = runDir + "/下载";
        const QString name = folder + "/" + kFiles[1];
        const QString mine = runDir + "/我的文件";  // outside the save folder
        const QByteArray kMine = "the user's own file";
        if (planted == "link") QVERIFY(WriteFile(mine, kMine));
        QStringList args = Args(runDir, {"--start"});
        if (otherFolder) args << "--error-folder" << runDir + "/新文件夹";

        AppRun app(runDir, args);
        QVERIFY(app.WaitLine("STATUS\t下载状态：下载中", 30000));
        if (planted == "fifo") QCOMPARE(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        else QVERIFY(QFile::link(mine, name));

        const QString question = "Q\tZQ3Downloader\t下载出错：" + cause + "。\\n保存路径：" + folder + "/\\n";
        QVERIFY2(app.WaitLine(question, 60000), qPrintable(app.Lines().mid(app.Lines().size() - 12).join('\n')));
        // Paused, with the continue face, before the question.
        const QStringList paused = app.Lines().filter(QRegularExpression("^(FACE|PAUSED)\t"));
        QVERIFY(paused.size() >= 2);
        QCOMPARE(paused.sliced(paused.size() - 2), (QStringList{"FACE\t138", "PAUSED\t1"}));
        QCOMPARE(planted == "link" ? ReadFile(mine) : QByteArray(), planted == "link" ? kMine : QByteArray());
        if (planted == "dangling link") QVERIFY(!QFileInfo::exists(mine));

        QString finalFolder = folder;
        if (otherFolder) {
            finalFolder = runDir + "/新文件夹";
            QVERIFY(app.WaitLine("TIP\t正在把已下载的文件移到“" + finalFolder + "/”……", 10000));
            QVERIFY(app.WaitLine("FACE\t135", 10000));
            QVERIFY(QFileInfo(name).isSymLink());  // left as it was
        } else {
            QVERIFY(QFile::remove(name));
            app.Send("start");  // Continue
            QVERIFY(app.WaitLine("FACE\t135", 5000));
        }
        CHECKED(RunToInstallQuestion(app, finalFolder));
        if (planted == "link") QCOMPARE(ReadFile(mine), kMine);
        if (planted == "dangling link") QVERIFY(!QFileInfo::exists(mine));
    }
};

QTEST_MAIN(PlantedNamesTest)
#include "tst_planted_names.moc"
