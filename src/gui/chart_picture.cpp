/*
 * Renders a chart's scene off screen into an image, changing the chart's size only for that time.
 */
#include "chart_picture.h"

#include <QChart>
#include <QGraphicsScene>
#include <QPainter>

namespace lora::gui {

QImage chart_picture(QChart* chart, QSize size)
{
    const QSizeF shown = chart->size();
    chart->resize(size);
    QImage image(size * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    {
        // Ends with this block, so painting is finished before the image is returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        chart->scene()->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(chart->pos(), QSizeF(size)));
    }
    chart->resize(shown);
    return image;
}

}  // namespace lora::gui
