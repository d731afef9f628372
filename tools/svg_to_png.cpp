// svg_to_png IN.svg OUT.png SIZE: renders an SVG to a square PNG (build step for app images).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Draws the SVG stretched over a transparent square and saves it; bad usage, unreadable input or a
// failed save returns 2.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: svg_to_png IN.svg OUT.png SIZE\n");
        return 2;
    }
    // Must precede the application object, which picks its platform plugin when constructed; no
    // display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "svg_to_png: cannot read %s\n", argv[1]);
        return 2;
    }
    // Non-numeric text gives 0, hence a null image that fails at the save.
    const int size = std::atoi(argv[3]);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // New QImage pixels are uninitialised and would show through undrawn areas.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "svg_to_png: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
