/*
 * Gives the primary screen's available rectangle, or a null QRect without one.
 */
#include "platform/Screen.h"

#include <QGuiApplication>
#include <QScreen>

QRect WorkArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}
