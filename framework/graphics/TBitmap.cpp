#include "TBitmap.h"

TBitmap::TBitmap(int width, int height) : image_(width, height, QImage::Format_RGB32)
{
    image_.fill(Qt::white);
}
