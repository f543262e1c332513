// SPDX-License-Identifier: MIT

// Paints the bundled photo-like picture: a mountain lake at sunset, with a
// deterministic fractal skyline and a little film grain, saved as a JPEG.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// First row of the lake; the sky and mountains fill the rows above it.
constexpr int kHorizon = 500;

// Midpoint displacement: a ridge line of 2^levels + 1 heights.
std::vector<double> Ridge(std::mt19937 &random, int levels, double roughness)
{
    // A power of two, so step halves exactly down to 1 and each midpoint falls on a whole index.
    const int n = 1 << levels;
    std::vector<double> h(n + 1, 0.0);
    double amplitude = 1.0;
    // Maps the generator's full range onto -1 to 1.
    auto unit = [&] { return double(random()) / double(std::mt19937::max()) * 2.0 - 1.0; };
    // Each pass sets the points midway between those already set, with a smaller random push. With
    // n = 512 the first sets h[256] from the two ends, the next h[128] and h[384] with amplitude
    // scaled by roughness. The ends stay 0.
    for (int step = n; step > 1; step /= 2, amplitude *= roughness)
        for (int i = step / 2; i < n; i += step)
            h[i] = (h[i - step / 2] + h[i + step / 2]) / 2 + unit() * amplitude;
    return h;
}

// Fills the area between a fresh ridge and the horizon. A ridge value of 0 puts the edge at base -
// height, and 1 at base - 2 * height: for 420 and 90, rows 330 and 240. Each call advances the
// shared generator, so reordering the calls changes the skylines.
void Mountains(QPainter &painter, std::mt19937 &random, double base, double height, QColor top,
               QColor bottom)
{
    // Nine levels give 513 points, 2 pixels apart across the 1024 columns.
    const std::vector<double> ridge = Ridge(random, 9, 0.55);
    QPainterPath path;
    path.moveTo(0, kHorizon);
    for (std::size_t i = 0; i < ridge.size(); ++i)
        path.lineTo(double(i) * kWidth / (ridge.size() - 1), base - (ridge[i] + 1) * height);
    path.lineTo(kWidth, kHorizon);
    path.closeSubpath();
    QLinearGradient fill(0, base - 2 * height, 0, kHorizon);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    painter.fillPath(path, fill);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_picture OUT.JPG\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The fixed seed makes the ridges repeat from run to run; the grain later draws on the same
    // generator.
    std::mt19937 random(20261221);

    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, kHorizon);
    sky.setColorAt(0.0, QColor(24, 38, 110));
    sky.setColorAt(0.45, QColor(150, 70, 150));
    sky.setColorAt(0.8, QColor(240, 120, 70));
    sky.setColorAt(1.0, QColor(255, 210, 120));
    painter.fillRect(0, 0, kWidth, kHorizon, sky);

    QRadialGradient glow(700, 400, 260);
    glow.setColorAt(0, QColor(255, 250, 210, 255));
    glow.setColorAt(0.12, QColor(255, 235, 160, 230));
    // Alpha reaches 0 at the radius and stays so beyond it, leaving the rest of the sky unchanged.
    glow.setColorAt(1, QColor(255, 180, 90, 0));
    painter.fillRect(0, 0, kWidth, kHorizon, glow);

    // Painted from far to near, as each range covers part of the one before.
    Mountains(painter, random, 420, 90, QColor(120, 80, 150), QColor(190, 110, 120));
    Mountains(painter, random, 470, 70, QColor(60, 90, 120), QColor(90, 120, 110));
    Mountains(painter, random, 500, 45, QColor(30, 80, 50), QColor(20, 60, 35));

    // The lake mirrors the sky above the horizon, darker and rippled.
    const QImage above = image.copy(0, 0, kWidth, kHorizon).mirrored(false, true);
    for (int y = kHorizon; y < kHeight; ++y) {
        // Row 0 of the flipped copy is the row just above the horizon: y = 500 reads original row
        // 499, y = 767 reads row 232.
        const int source = std::min(kHorizon - 1, y - kHorizon);
        // The sideways ripple grows from nothing at the horizon to at most 5 pixels near the
        // bottom.
        const int shift = int(6 * std::sin(y * 0.35) * (y - kHorizon) / double(kHeight - kHorizon));
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const QRgb *mirror = reinterpret_cast<const QRgb *>(above.constScanLine(source));
        for (int x = 0; x < kWidth; ++x) {
            // The clamp repeats the edge pixel where the shift would read outside the row.
            const QRgb c = mirror[std::clamp(x + shift, 0, kWidth - 1)];
            // Blue is cut least and lifted by 20, which tints the water; its maximum is 255 * 8 /
            // 10 + 20 = 224, so it can't overflow.
            row[x] = qRgb(qRed(c) * 6 / 10, qGreen(c) * 7 / 10, qBlue(c) * 8 / 10 + 20);
        }
    }
    painter.end();

    std::normal_distribution<double> grain(0.0, 4.0);
    for (int y = 0; y < kHeight; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            // One offset serves all three channels, so the grain alters brightness rather than
            // tint. Without the clamps below, qRgb would keep only the low 8 bits and turn 256
            // into 0.
            const int n = int(std::lround(grain(random)));
            row[x] =
                qRgb(std::clamp(qRed(row[x]) + n, 0, 255), std::clamp(qGreen(row[x]) + n, 0, 255),
                     std::clamp(qBlue(row[x]) + n, 0, 255));
        }
    }

    if (!image.save(QString::fromLocal8Bit(argv[1]), "JPEG", 90)) {
        std::fprintf(stderr, "make_picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
