// zq3_dialog_shots: downloads from a local swarm with a real engine, opens the
// settings dialog and the connection dialog over it and saves a picture of each,
// as the screen shows them (shape included). Run by dialogs.sh under Xvfb.
//
//   zq3_dialog_shots --torrents DIR --run DIR --out DIR
//     --torrents  the five metainfo files 1051.torrent .. 1055.torrent
//     --run       working folder (settings file) with the download folder in it
//     --out       where settings-dialog.png, connection-dialog.png and
//                 connection-dialog-selected.png go
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "res/Resource.h"
#include "dialogs/ConnInfoDlg.h"
#include "dialogs/SetDlg.h"
#include "engine/DownloadEngine.h"
#include "tests/dialogs/SwarmPeers.h"
#include "tests/engine/EngineTestAccess.h"

namespace {

// The screen around the dialog, so that its cut corners show.
bool SaveShot(QWidget& dlg, const QString& path) {
    const QRect rc = dlg.frameGeometry().adjusted(-16, -16, 16, 16);
    const QPixmap shot = dlg.screen()->grabWindow(0, rc.x(), rc.y(), rc.width(), rc.height());
    const bool bOk = shot.save(path, "PNG");
    std::printf("%s %s\n", bOk ? "wrote" : "could not write", qPrintable(path));
    return bOk;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString& name) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };
    const QString torrents = option("--torrents"), run = option("--run"), out = option("--out");
    if (torrents.isEmpty() || run.isEmpty() || out.isEmpty()) {
        std::fprintf(stderr, "usage: zq3_dialog_shots --torrents DIR --run DIR --out DIR\n");
        return 2;
    }
    QDir().mkpath(run + "/下载");
    QDir().mkpath(out);
    QDir::setCurrent(run);

    CDownloadEngine engine;
    engine.SetTorrentResource(torrents + "/%1.torrent");
    QuestionRecorder questions(engine);  // chooses the download folder when asked
    questions.strBrowseFolder = run + "/下载";
    engine.Start();
    if (!SpinUntil([&] { return SwarmConnected(engine.ActiveTorrentHandle(), 2); }, 60000)) {
        std::fprintf(stderr, "zq3_dialog_shots: the swarm's peers did not connect\n");
        return 1;
    }

    bool bOk = true;
    // The settings dialog with a download limit in force and no upload limit.
    g_nDownloadLimitKB = 2048;
    {
        CSetDlg dlg(engine);
        QTimer::singleShot(600, &dlg, [&] {
            bOk &= SaveShot(dlg, out + "/settings-dialog.png");
            dlg.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
    }
    // The connection dialog once its first refresh has come, then with a row selected.
    {
        CConnInfoDlg dlg(engine);
        QObject::connect(&dlg, &CConnInfoDlg::peerListRefreshed, &dlg, [&] {
            QTimer::singleShot(600, &dlg, [&] {
                bOk &= SaveShot(dlg, out + "/connection-dialog.png");
                auto* list = qobject_cast<QTreeWidget*>(dlg.GetDlgItem(IDC_LIST_PEERS));
                if (list && list->topLevelItemCount() > 0) list->setCurrentItem(list->topLevelItem(0));
                QTimer::singleShot(300, &dlg, [&] {
                    bOk &= SaveShot(dlg, out + "/connection-dialog-selected.png");
                    dlg.EndDialog(IDOK);
                });
            });
        }, Qt::SingleShotConnection);
        dlg.DoModal();
    }
    return bOk ? 0 : 1;
}
