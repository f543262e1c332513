// SPDX-License-Identifier: MIT

// Decodes a picture as a press does and writes the bitmap over white as a
// PNG, for comparing the decoders with another program's on real files.
// Exits 2 when the picture is refused.
#include "base/Exception.h"
#include "graphics/TWICImage.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PICTURE OUT.png\n", argv[0]);
        return 64;
    }
    const QCoreApplication application(argc, argv); // Qt's image plugins
    TWICImage picture;
    try {
        picture.LoadFromFile(QString::fromLocal8Bit(argv[1]));
    } catch (const framework::Exception &) {
        return 2;
    }
    QImage over(picture.Image().size(), QImage::Format_RGB32);
    over.fill(Qt::white);
    QPainter(&over).drawImage(0, 0, picture.Image());
    return over.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
