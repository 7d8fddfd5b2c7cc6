// Writes every image of an .ico file as a PNG into an icon theme folder:
//   zandrel-icon-pngs ICON.ico THEME_DIR NAME   ->   THEME_DIR/<w>x<h>/apps/NAME.png
// A build tool: the installed desktop entry needs the window icon in the hicolor theme.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: zandrel-icon-pngs ICON.ico THEME_DIR NAME\n");
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    int written = 0;
    do {
        const QImage image = reader.read();
        if (image.isNull())
            break;
        const QString folder = QStringLiteral("%1/%2x%3/apps")
                                   .arg(QString::fromLocal8Bit(argv[2]))
                                   .arg(image.width())
                                   .arg(image.height());
        if (!QDir().mkpath(folder) ||
            !image.save(folder + QLatin1Char('/') + QString::fromLocal8Bit(argv[3]) + ".png"))
            return 1;
        ++written;
    } while (reader.jumpToNextImage());
    if (written == 0) {
        std::fprintf(stderr, "zandrel-icon-pngs: no image in %s (%s)\n", argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    return 0;
}
