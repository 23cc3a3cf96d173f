#include "app/main_window_pictures.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace obroty {
namespace {

constexpr int kDiagramWidth = kRotationDiagramDesignSize.width();
constexpr int kDiagramHeight = kRotationDiagramDesignSize.height();

// Logical pixels per design pixel (96 / 144 per inch).
constexpr qreal kLogicalPerDesignPixel = 2.0 / 3.0;

// The diagram's origin and the two positions of the point, in pixels.
constexpr QPointF kOrigin(30.5, 180.5);
constexpr double kRadius = 130.0;
constexpr double kPointDegrees = 15.0;
constexpr double kTurnDegrees = 50.0;

// A position at a distance and an angle (counter-clockwise from the x axis)
// from the origin; the picture's y grows downwards.
QPointF AtAngle(double radius, double degrees) {
    const double radians = qDegreesToRadians(degrees);
    return kOrigin + QPointF(radius * std::cos(radians), -radius * std::sin(radians));
}

void DrawArrowHead(QPainter& painter, QPointF tip, QPointF from, double length, double width) {
    QLineF line(tip, from);
    line.setLength(length);
    const QPointF back = line.p2();
    const QPointF normal(-(back.y() - tip.y()) * width / length,
                         (back.x() - tip.x()) * width / length);
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(back + normal);
    head.lineTo(back - normal);
    head.closeSubpath();
    painter.fillPath(head, painter.pen().color());
}

// A counter-clockwise arc about the origin with an arrow head at its end.
void DrawTurnArc(QPainter& painter, double radius, double fromDegrees, double toDegrees) {
    const QRectF circle(kOrigin.x() - radius, kOrigin.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(circle, fromDegrees);
    arc.arcTo(circle, fromDegrees, toDegrees - fromDegrees - 4.0);
    painter.drawPath(arc);
    DrawArrowHead(painter, AtAngle(radius, toDegrees), AtAngle(radius, toDegrees - 6.0), 8.0, 3.0);
}

void DrawLabel(QPainter& painter, QPointF at, const QString& text, bool italic) {
    QFont font = painter.font();
    font.setItalic(italic);
    painter.setFont(font);
    painter.drawText(at, text);
}

}  // namespace

QPixmap RotationDiagramPicture(qreal devicePixelRatio) {
    const qreal devicePerDesignPixel = kLogicalPerDesignPixel * devicePixelRatio;
    QImage image(qCeil(kDiagramWidth * devicePerDesignPixel),
                 qCeil(kDiagramHeight * devicePerDesignPixel), QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Everything below is in design pixels.
    painter.scale(devicePerDesignPixel, devicePerDesignPixel);

    // Grid, every 20 pixels, through the origin.
    painter.setPen(QPen(QColor(200, 212, 225), 1.5));
    for (double x = std::fmod(kOrigin.x(), 20.0); x < kDiagramWidth; x += 20.0) {
        painter.drawLine(QPointF(x, 0), QPointF(x, kDiagramHeight));
    }
    for (double y = std::fmod(kOrigin.y(), 20.0); y < kDiagramHeight; y += 20.0) {
        painter.drawLine(QPointF(0, y), QPointF(kDiagramWidth, y));
    }

    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    painter.setFont(font);

    // Axes with their arrows and names.
    painter.setPen(QPen(Qt::black, 1.6));
    const QPointF xEnd(kDiagramWidth - 5.0, kOrigin.y());
    const QPointF yEnd(kOrigin.x(), 5.0);
    painter.drawLine(QPointF(6.0, kOrigin.y()), xEnd);
    painter.drawLine(QPointF(kOrigin.x(), kDiagramHeight - 6.0), yEnd);
    DrawArrowHead(painter, xEnd, kOrigin, 9.0, 3.5);
    DrawArrowHead(painter, yEnd, kOrigin, 9.0, 3.5);
    DrawLabel(painter, QPointF(kDiagramWidth - 14.0, kOrigin.y() + 16.0), QStringLiteral("x"),
              true);
    DrawLabel(painter, QPointF(kOrigin.x() + 7.0, 15.0), QStringLiteral("y"), true);
    DrawLabel(painter, QPointF(kOrigin.x() - 13.0, kOrigin.y() + 15.0), QStringLiteral("0"), false);

    const QPointF a = AtAngle(kRadius, kPointDegrees);
    const QPointF turned = AtAngle(kRadius, kPointDegrees + kTurnDegrees);

    // The rays to both positions and the path the point takes.
    painter.setPen(QPen(QColor(90, 90, 90), 1.4, Qt::DashLine));
    painter.drawLine(kOrigin, a);
    painter.drawLine(kOrigin, turned);
    painter.setPen(QPen(QColor(130, 130, 130), 1.4, Qt::DotLine));
    DrawTurnArc(painter, kRadius, kPointDegrees, kPointDegrees + kTurnDegrees);

    // The angle alpha.
    painter.setPen(QPen(QColor(0, 120, 0), 2.0));
    DrawTurnArc(painter, 48.0, kPointDegrees, kPointDegrees + kTurnDegrees);
    DrawLabel(painter, AtAngle(58.0, kPointDegrees + kTurnDegrees / 2) - QPointF(3.0, -5.0),
              QStringLiteral("α"), true);

    // The point and its image.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 60, 200));
    painter.drawEllipse(a, 3.5, 3.5);
    painter.setBrush(QColor(200, 0, 0));
    painter.drawEllipse(turned, 3.5, 3.5);
    painter.setPen(QColor(0, 60, 200));
    DrawLabel(painter, a + QPointF(6.0, -5.0), QStringLiteral("A"), false);
    painter.setPen(QColor(200, 0, 0));
    DrawLabel(painter, turned + QPointF(7.0, -3.0), QStringLiteral("A′"), false);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon ActionPicture() {
    // Drawn at twice the size so that it stays sharp on dense screens.
    constexpr int kScale = 2;
    constexpr int kSize = 16;
    QPixmap pixmap(kSize * kScale, kSize * kScale);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(kScale);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    // A small square being turned: its outline before, filled after.
    painter.setPen(QPen(QColor(120, 120, 120), 1.0, Qt::DotLine));
    painter.drawRect(QRectF(9.5, 9.5, 5.0, 5.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 40, 40));
    painter.translate(5.0, 5.0);
    painter.rotate(-30.0);
    painter.drawRect(QRectF(-2.5, -2.5, 5.0, 5.0));
    painter.resetTransform();

    // The turning arrow, counter-clockwise about the centre.
    const QColor green(0, 120, 0);
    painter.setPen(QPen(green, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    const QRectF circle(2.0, 2.0, 12.0, 12.0);
    QPainterPath arc;
    arc.arcMoveTo(circle, -60.0);
    arc.arcTo(circle, -60.0, 140.0);
    painter.drawPath(arc);
    const QPointF end = circle.center() + QPointF(6.0 * std::cos(qDegreesToRadians(80.0)),
                                                  -6.0 * std::sin(qDegreesToRadians(80.0)));
    QPainterPath head;
    head.moveTo(end + QPointF(-3.5, 0.5));
    head.lineTo(end + QPointF(1.0, -2.5));
    head.lineTo(end + QPointF(1.0, 3.0));
    head.closeSubpath();
    painter.fillPath(head, green);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace obroty
