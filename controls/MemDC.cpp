#include "controls/MemDC.h"

#include <QPaintDevice>
#include <QPaintEngine>

QRect PainterClipBox(const QPainter& painter) {
    const QPaintDevice* pDevice = painter.device();
    if (!pDevice) return QRect();
    bool bInvertible = false;
    const QTransform toLogical = painter.deviceTransform().inverted(&bInvertible);
    if (!bInvertible) return QRect();
    // Device rectangle, narrowed to the region being painted (a widget's paint event).
    QRect rcDevice(0, 0, pDevice->width(), pDevice->height());
    if (const QPaintEngine* pEngine = painter.paintEngine()) {
        const QRegion system = pEngine->systemClip();
        if (!system.isEmpty()) rcDevice &= system.boundingRect();
    }
    QRect rc = toLogical.mapRect(QRectF(rcDevice)).toAlignedRect();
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
