/*
 * Gives the primary screen's available size, or an invalid QSize without one.
 */
#include "platform/Screen.h"

#include <QGuiApplication>
#include <QScreen>

QSize FullScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry().size() : QSize();
}
