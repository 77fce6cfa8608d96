#include "controls/MemDC.h"

#include <QPaintDevice>
#include <QPaintEngine>

QRect PainterClipBox(const QPainter& painter) {
    const QPaintDevice* pDevice = painter.device();
    if (!pDevice) return QRect();
    bool bWorld = false, bDevice = false;
    const QTransform fromWorld = painter.worldTransform().inverted(&bWorld);
    const QTransform fromDevice = painter.deviceTransform().inverted(&bDevice);
    if (!bWorld || !bDevice) return QRect();
    // The device (a widget: its own rectangle) in logical coordinates.
    QRect rc = fromWorld.mapRect(QRectF(0, 0, pDevice->width(), pDevice->height())).toAlignedRect();
    // The region being painted (a widget's paint event). It is kept in the
    // coordinates of the surface painted on (a window's backing store), which
    // the device transform maps to, past the widget's offset in its window.
    if (const QPaintEngine* pEngine = painter.paintEngine()) {
        const QRegion system = pEngine->systemClip();
        if (!system.isEmpty()) rc &= fromDevice.mapRect(QRectF(system.boundingRect())).toAlignedRect();
    }
    if (painter.hasClipping()) rc &= painter.clipBoundingRect().toAlignedRect();
    return rc;
}

CMemDC::CMemDC(QPainter* pTargetDC) : m_pTargetDC(pTargetDC), m_rcArea(PainterClipBox(*pTargetDC)) {
    if (m_rcArea.isEmpty()) return;
    const qreal dRatio = pTargetDC->device()->devicePixelRatioF();
    m_bmpOffscreen = QPixmap(m_rcArea.size() * dRatio);
    m_bmpOffscreen.setDevicePixelRatio(dRatio);
    begin(&m_bmpOffscreen);
    translate(-m_rcArea.topLeft());
}

CMemDC::~CMemDC() {
    if (m_rcArea.isEmpty()) return;
    end();
    m_pTargetDC->drawPixmap(m_rcArea.topLeft(), m_bmpOffscreen);
}
