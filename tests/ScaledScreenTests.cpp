// SPDX-License-Identifier: MIT

// Presses on screens that Qt scales: the image area's bitmap has the
// screen's device pixels, and the composition is made at that resolution.
// The screens are those of fixtures/scaled-screens.json, one for each ratio.
#include "graphics/TBitmap.h"
#include "graphics/canvas/TDirect2DCanvas.h"
#include "graphics/TWICImage.h"
#include "support/Fixtures.h"
#include "support/ModalBoxWatcher.h"
#include "support/PressFixture.h"
#include "support/Printers.h"
#include "support/Reference.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

QScreen *ScreenOfRatio(double ratio)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->devicePixelRatio() == ratio)
            return screen;
    ADD_FAILURE() << "no screen of ratio " << ratio << ": run with fixtures/scaled-screens.json";
    return nullptr;
}

// Moves the shown window into the screen's area, as a user drags it there.
bool MoveTo(QWidget &window, QScreen *screen)
{
    if (!screen)
        return false;
    window.move(screen->geometry().topLeft() + QPoint(50, 50));
    QCoreApplication::processEvents();
    return window.screen() == screen;
}

// What the window shows of one of its widgets, in device pixels: the whole
// window rendered as it is on the screen, cut to the device pixels whose
// centres the widget covers.
QImage Shown(QWidget &widget)
{
    const QImage window = widget.window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double ratio = window.devicePixelRatio();
    const QRect area(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size());
    const auto edge = [ratio](int unit) { return qRound(unit * ratio); };
    return window.copy(QRect(QPoint(edge(area.left()), edge(area.top())),
                             QPoint(edge(area.right() + 1) - 1, edge(area.bottom() + 1) - 1)));
}

struct Scale
{
    double ratio;
    QSize area;    // the device pixels whose centres the area covers in its window
    QRect overlay; // (170, 119)-(340, 238), each edge moved to the next device pixel edge
    friend void PrintTo(const Scale &s, std::ostream *os) { *os << s.ratio << 'x'; }
};

class ScaledPress : public Press, public testing::WithParamInterface<Scale>
{
protected:
    void SetUp() override
    {
        Press::SetUp();
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(MoveTo(form, ScreenOfRatio(GetParam().ratio)));
    }
};

TEST_P(ScaledPress, ComposesInTheScreensDevicePixels)
{
    const Scale &scale = GetParam();
    // A press without the picture makes the white bitmap.
    ModalBoxWatcher boxes;
    Click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    ASSERT_NE(form.Image1->Picture(), nullptr);
    EXPECT_EQ(Area().size(), scale.area);
    EXPECT_EQ(Area().devicePixelRatio(), scale.ratio);
    EXPECT_TRUE(AllWhite(Area()));

    // Edge to edge, with no white line at the bottom or right and no seam
    // or offset where the overlay begins.
    Put(Blocks(), "PNG");
    Click();
    ASSERT_EQ(Area().size(), scale.area);
    const reference::Deviation d = reference::Compare(Area(), Blocks(), scale.overlay);
    EXPECT_GT(d.flatPixels, scale.area.width() * scale.area.height() / 5);
    EXPECT_LE(d.flat, 1);
    EXPECT_LE(d.other, 4);

    // Painted 1:1, not scaled by Qt, every row and column of it.
    QCoreApplication::processEvents();
    EXPECT_EQ(Shown(*form.Image1), Area());
}

INSTANTIATE_TEST_SUITE_P(
    , ScaledPress,
    testing::Values(Scale{1, {340, 238}, QRect(QPoint(170, 119), QPoint(339, 237))},
                    Scale{1.25, {425, 297}, QRect(QPoint(213, 149), QPoint(424, 296))},
                    Scale{1.5, {510, 357}, QRect(QPoint(255, 179), QPoint(509, 356))},
                    Scale{1.75, {595, 417}, QRect(QPoint(298, 209), QPoint(594, 416))},
                    Scale{2, {680, 476}, QRect(QPoint(340, 238), QPoint(679, 475))}),
    [](const auto &info) { return "ratio_" + std::to_string(int(info.param.ratio * 100)); });

// Up to the next whole device pixel, but not for a product that misses a
// whole number by a rounding error: 340 x 1.1 is 374.00000000000006.
TEST(ScaledBitmap, IsRoundedUpToWholeDevicePixels)
{
    struct Case
    {
        QSize logical;
        double ratio;
        QSize device;
    };
    for (const Case &c : {Case{{340, 238}, 1.1, {374, 262}}, Case{{340, 238}, 2.2, {748, 524}},
                          Case{{170, 119}, 1.75, {298, 209}}, Case{{1, 1}, 1.01, {2, 2}}}) {
        const TBitmap bitmap(c.logical.width(), c.logical.height(), c.ratio);
        EXPECT_EQ(bitmap.Image().size(), c.device) << c.ratio;
        EXPECT_EQ(bitmap.Image().devicePixelRatio(), c.ratio);
        EXPECT_TRUE(AllOf(bitmap.Image(), bitmap.Image().rect(), 0xffffffff));
    }
}

class ScaledCanvas : public testing::TestWithParam<double>
{
protected:
    void Load(TWICImage &picture, QRgb colour)
    {
        QImage image(1, 1, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = folder_.filePath(u"picture.png"_s);
        ASSERT_TRUE(image.save(path));
        picture.LoadFromFile(path);
    }

    QTemporaryDir folder_;
};

// The canvas's rectangle and the drawing's coordinates are logical; both
// land on whole device pixels, none of them half covered.
TEST_P(ScaledCanvas, ClipsAndPlacesOnWholeDevicePixels)
{
    const double ratio = GetParam();
    TWICImage grey, black;
    Load(grey, 0xff808080);
    Load(black, 0xff000000);
    TBitmap bitmap(40, 30, ratio);
    {
        TDirect2DCanvas canvas(bitmap.Canvas(), {3, 5, 21, 13});
        canvas.BeginDraw();
        canvas.StretchDraw({-10, -10, 100, 100}, grey);
        canvas.StretchDraw({0, 0, 4, 4}, black); // (3, 5)-(7, 9) of the bitmap
        canvas.EndDraw();
    }
    const auto edge = [ratio](int logical) { return int(std::ceil(logical * ratio)); };
    const QRect clip(QPoint(edge(3), edge(5)), QPoint(edge(21) - 1, edge(13) - 1));
    const QRect box(QPoint(edge(3), edge(5)), QPoint(edge(7) - 1, edge(9) - 1));
    const QImage &pixels = bitmap.Image();
    ASSERT_EQ(pixels.size(), QSize(edge(40), edge(30)));
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const QRgb want = box.contains(x, y)    ? 0xff000000
                              : clip.contains(x, y) ? 0xff808080
                                                    : 0xffffffff;
            ASSERT_EQ(pixels.pixel(x, y), want) << "at " << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(, ScaledCanvas, testing::Values(1.25, 1.5, 1.75, 2.0),
                         [](const auto &info) { return std::to_string(int(info.param * 100)); });

TEST_F(Press, AfterAMoveToAScreenOfAnotherScaleTheNextPressDrawsAtItsRatio)
{
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(MoveTo(form, ScreenOfRatio(1)));
    Put(Blocks(), "PNG");
    Click();
    const QImage composed = Area().copy();

    // Until the next press the composition is kept as it is, and Qt scales
    // it up.
    ASSERT_TRUE(MoveTo(form, ScreenOfRatio(2)));
    EXPECT_EQ(Area(), composed);
    const QImage shown = Shown(*form.Image1);
    ASSERT_EQ(shown.size(), QSize(680, 476));
    EXPECT_EQ(shown.scaled(340, 238), composed);

    Click();
    ASSERT_EQ(Area().size(), QSize(680, 476));
    const reference::Deviation d = reference::Compare(Area(), Blocks());
    EXPECT_LE(d.flat, 1);
    EXPECT_LE(d.other, 4);

    // A press that fails on the way back keeps what was shown: the bitmap is
    // resampled, not remade white.
    ASSERT_TRUE(MoveTo(form, ScreenOfRatio(1)));
    RemovePicture();
    ModalBoxWatcher boxes;
    Click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    ASSERT_EQ(Area().size(), QSize(340, 238));
    EXPECT_LE(reference::Compare(Area(), Blocks()).flat, 2);
}

} // namespace
