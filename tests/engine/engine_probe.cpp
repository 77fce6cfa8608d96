// The engine alone as a process, as a test runs it under another user: it answers
// the engine's questions from its arguments and reports on stdout.
//   --torrents DIR   the five metainfo files DIR/1051.torrent .. 1055
//   --folder DIR     the folder chosen in the browser
//   --start          press Start at once
// Output lines (tab-separated): LISTENING port | Q kind text | TIP text | STATUS text
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <clocale>
#include <cstdio>

#include "engine/DownloadEngine.h"

namespace {
void Report(const QString& line) {
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char* argv[]) {
    std::setlocale(LC_ALL, "C.UTF-8");
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString& name) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
    };

    CDownloadEngine engine;
    if (!option("--torrents").isEmpty())
        engine.SetTorrentResource(option("--torrents") + QStringLiteral("/%1.torrent"));
    const QString folder = option("--folder");
    QObject::connect(&engine, &CDownloadEngine::questionNeeded,
                     [&](CDownloadEngine::Question q, const QString& text) {
                         Report(QStringLiteral("Q\t%1\t%2").arg(int(q)).arg(text));
                         switch (q) {
                             case CDownloadEngine::QUESTION_CONTINUE_LAST_PATH:
                                 engine.AnswerContinueLastPath(true);
                                 break;
                             case CDownloadEngine::QUESTION_BROWSE_FOLDER:
                                 engine.AnswerFolderBrowser(folder);
                                 break;
                             case CDownloadEngine::QUESTION_INSTALL: engine.AnswerInstall(false); break;
                             case CDownloadEngine::QUESTION_NOTICE: break;
                             case CDownloadEngine::QUESTION_TORRENT_ERROR:
                                 engine.AnswerTorrentError(false);
                                 break;
                         }
                     });
    QObject::connect(&engine, &CDownloadEngine::listening,
                     [](int nPort) { Report(QStringLiteral("LISTENING\t%1").arg(nPort)); });
    QObject::connect(&engine, &CDownloadEngine::tipTextChanged,
                     [](const QString& s) { Report(QStringLiteral("TIP\t") + s); });
    QObject::connect(&engine, &CDownloadEngine::statusTextChanged,
                     [](const QString& s) { Report(QStringLiteral("STATUS\t") + s); });
    if (args.contains(QStringLiteral("--start"))) QTimer::singleShot(0, &engine, [&] { engine.Start(); });
    return app.exec();
}
