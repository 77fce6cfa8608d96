/*
 * Loads Qt's qtbase catalogue for Chinese (China) into a translator and installs it on the
 * application object, which therefore has to exist before the call.
 */
#include "app/desktop/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool LoadQtTranslations() {
    auto* pTranslator = new QTranslator(QCoreApplication::instance());
    // The program speaks Chinese whatever the user's locale.
    if (!pTranslator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                           QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The application is its parent and would otherwise keep the empty translator until exit.
        delete pTranslator;
        return false;
    }
    return QCoreApplication::installTranslator(pTranslator);
}
