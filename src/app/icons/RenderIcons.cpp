// Renders the application's mark to the desktop's icon sizes:
//   brimvale_render_icons <mark.svg> <output folder> <side>...
// writes <output folder>/<side>x<side>/apps/brimvale.png for each side.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Parses the mark once, then draws it afresh from the vector for each side, in argument order, so
// no size is scaled from another. Bad usage or a bad side returns 2; an unreadable mark or a
// failed write returns 1. Sides are checked only when reached, so icons written before a bad one
// stay on disk.
int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Program name, mark, output folder and at least one side.
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: brimvale_render_icons <mark.svg> <output folder> <side>...\n");
        return 2;
    }
    QSvgRenderer mark(arguments.at(1));
    if (!mark.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    for (qsizetype index = 3; index < arguments.size(); ++index) {
        bool valid = false;
        const int side = arguments.at(index).toInt(&valid);
        if (!valid || side <= 0) {
            std::fprintf(stderr, "not a size: %s\n", qPrintable(arguments.at(index)));
            return 2;
        }
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        mark.render(&painter, QRectF(0, 0, side, side));
        // Painting must finish before the image is saved below.
        painter.end();
        // A side of 48 fills both %2 places, giving 48x48/apps.
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments.at(2)).arg(side);
        if (!QDir().mkpath(folder) || !image.save(folder + QStringLiteral("/brimvale.png"))) {
            std::fprintf(stderr, "cannot write the %d-pixel icon under %s\n", side, qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
