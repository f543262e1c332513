// SPDX-License-Identifier: MIT

#include "Unit1.h"

#include "application/TApplication.h"
#include "base/ExtractFilePath.h"
#include "graphics/canvas/TDirect2DCanvas.h"
#include "graphics/TWICImage.h"

TForm1 *Form1 = nullptr;

// Draws 001.JPG from the executable's folder over the whole image area, then
// again at half size and 150/255 opacity over its lower-right quarter.
void TForm1::Button1Click(TObject *)
{
    if (!TDirect2DCanvas::Supported())
        return;
    TWICImage picture;
    TRect rect = Image1->ClientRect();
    // Declared after the picture, so released before it.
    TDirect2DCanvas canvas(Image1->Canvas(), rect);
    picture.LoadFromFile(ExtractFilePath(Application.ExeName()) + QStringLiteral("001.JPG"));
    canvas.BeginDraw();
    rect = Image1->ClientRect();
    canvas.StretchDraw(rect, picture);
    const int left = Image1->Width() / 2;
    const int top = Image1->Height() / 2;
    const int width = Image1->Width() / 2;
    const int height = Image1->Height() / 2;
    canvas.StretchDraw(TRect{left, top, left + width, top + height}, picture, 150);
    canvas.EndDraw();
}
