// The platform layer's file calls as a Windows program makes them, for the power
// cut under Wine (power_cut.sh), one call per pair of arguments:
//   safe_files_writer replace PATH TEXT | remove PATH FOLDER ...
// replace: ReplaceFileAtomically(PATH, TEXT); remove: the file goes and its
// folder is flushed (FlushFolderToDisk). Prints "ok" when every call did its
// work, and what failed otherwise.
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include "platform/SafeFiles.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    for (qsizetype i = 1; i + 2 < args.size(); i += 3) {
        const QString &op = args[i], &a = args[i + 1], &b = args[i + 2];
        const bool bDone = op == "replace"  ? ReplaceFileAtomically(a, b.toStdString())
                           : op == "remove" ? QFile::remove(a) && FlushFolderToDisk(b)
                                            : false;
        if (!bDone) {
            out << "failed: " << op << ' ' << a << Qt::endl;
            return 1;
        }
    }
    out << "ok" << Qt::endl;
    return 0;
}
