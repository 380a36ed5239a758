#pragma once
// The benchmarks' stand-in for a phone photo.

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <random>

namespace qm::bench {

// Smooth gradients, shapes and a fine grain, as a photo has.
inline QImage PhotoLike(int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB32);
    std::mt19937 random(7);
    std::normal_distribution<double> grain(0, 4);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int g = int(grain(random));
            row[x] = qRgb(std::clamp(40 + x * 180 / width + g, 0, 255), std::clamp(60 + y * 150 / height + g, 0, 255),
                          std::clamp(140 + int(40 * std::sin(x / 90.0)) + g, 0, 255));
        }
    }
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(240, 220, 60));
    painter.drawEllipse(QPoint(width / 3, height / 3), width / 8, height / 8);
    return photo;
}

} // namespace qm::bench
