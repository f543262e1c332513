// SPDX-License-Identifier: MIT

// Run with a preload that refuses to load libcairo.so.2, as on a system
// without it: a press does nothing at all.
#include "Unit1.h"
#include "application/FormBuilder.h"
#include "application/TApplication.h"
#include "base/ExtractFilePath.h"
#include "graphics/canvas/TDirect2DCanvas.h"
#include "support/ModalBoxWatcher.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(WithoutTheDrawingLibrary, APressCreatesDrawsAndReportsNothing)
{
    EXPECT_FALSE(TDirect2DCanvas::Supported());
    // A picture in place, and another press with none: neither is looked at.
    const QString path = ExtractFilePath(Application.ExeName()) + u"001.JPG"_s;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(path, "PNG"));

    TForm1 form;
    framework::FormBuilder(form).Build();
    form.Show();
    ModalBoxWatcher boxes;
    form.Button1->click();
    QFile::remove(path);
    form.Button1->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(form.Image1->Picture(), nullptr);
    EXPECT_EQ(form.Image1->accessibleDescription(), u"Empty"_s);
    EXPECT_FALSE(TDirect2DCanvas::Supported());
}

} // namespace
