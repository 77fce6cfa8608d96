// Something planted under a later payload name in the save folder after the
// folder was checked and the torrents were added, before that torrent has
// written: a link to a file elsewhere, a link to nowhere, a FIFO. The torrent's
// first write is refused; the download pauses and the user is told which file
// and what is wrong. Nothing is written through the link, and the download
// goes on once the name is cleared (Continue) or in another folder, where the
// planted name is not taken along.
#include <sys/stat.h>

#include "tests/e2e/E2eFixture.h"

class PlantedNamesTest : public CE2eFixture {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { Init(); }
    void cleanup() { StopSwarm(); }

    void plantedName_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<int>("file");          // under the name of this payload file
        QTest::addColumn<bool>("otherFolder");  // Yes: move to another folder; No: clear it, Continue
        QTest::newRow("a link to the user's file, then Continue") << "link" << 1 << false;
        QTest::newRow("a link to nowhere, then Continue") << "dangling link" << 1 << false;
        QTest::newRow("a FIFO, then Continue") << "fifo" << 1 << false;
        QTest::newRow("a link under the setup program's name, then Continue") << "link" << 4 << false;
        QTest::newRow("a link to the user's file, then another folder") << "link" << 1 << true;
    }
    void plantedName() {
        QFETCH(QString, planted);
        QFETCH(int, file);
        QFETCH(bool, otherFolder);
        // Slow sources: a block takes more than a second to arrive from each.
        QVERIFY(StartSwarm({"--peers", "2", "--rate", "12000"}));
        const QString runDir = NewRunDir();
        const QString folder = runDir + "/下载";
        const QString name = folder + "/" + kFiles[file];
        const QString mine = runDir + "/我的文件";  // outside the save folder
        const QByteArray kMine = "the user's own file";
        if (planted == "link") QVERIFY(WriteFile(mine, kMine));
        QStringList args = Args(runDir, {"--start"});
        if (otherFolder) args << "--error-folder" << runDir + "/新文件夹";

        AppRun app(runDir, args);
        QVERIFY(app.WaitLine("TIP\t启动成功", 30000));
        // Every torrent is in the session; the sources send nothing until the name
        // is planted.
        QVERIFY(HoldSwarm(true));
        QVERIFY2(!QFileInfo::exists(name), "written before the sources were held");
        if (planted == "fifo") QCOMPARE(mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        else QVERIFY(QFile::link(mine, name));
        QVERIFY(HoldSwarm(false));

        const QString cause = planted == "fifo" ? QStringLiteral("文件“%1”不是普通文件").arg(kFiles[file])
                                                : QStringLiteral("文件“%1”是一个链接").arg(kFiles[file]);
        const QString question = "Q\tZQ3Downloader\t下载出错：" + cause + "。\\n保存路径：" + folder + "/\\n";
        QVERIFY2(app.WaitLine(question, 60000), qPrintable(app.Tail(12)));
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
            QVERIFY2(app.WaitLine("FACE\t135", 10000), qPrintable(app.Tail(12)));
            QVERIFY(QFileInfo(name).isSymLink());  // left as it was
        } else {
            QVERIFY(QFile::remove(name));
            app.Send("start");  // Continue
            QVERIFY(app.WaitLine("FACE\t135", 5000));
        }
        CHECKED(RunToInstallQuestion(app, finalFolder));
        if (planted == "link") QCOMPARE(ReadFile(mine), kMine);
        if (planted == "dangling link") QVERIFY(!QFileInfo::exists(mine));
        if (otherFolder) QVERIFY(QFileInfo(name).isSymLink());
    }
};

QTEST_MAIN(PlantedNamesTest)
#include "tst_planted_names.moc"
