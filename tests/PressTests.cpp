// SPDX-License-Identifier: MIT

// Presses of the main window's button, through the handler the description
// binds, with pictures put where the handler looks for them.
#include "Unit1.h"
#include "application/TApplication.h"
#include "base/ExtractFilePath.h"
#include "support/Fixtures.h"
#include "support/HostilePictures.h"
#include "support/ModalBoxWatcher.h"
#include "support/PressFixture.h"
#include "support/Printers.h"
#include "support/Reference.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

TEST_F(Press, ComposesStretchedThenHalfSizeAt150Over255)
{
    Put(Blocks(), "PNG");
    ModalBoxWatcher boxes;
    Click();
    EXPECT_TRUE(boxes.boxes.empty());
    ASSERT_NE(form.Image1->Picture(), nullptr);
    ASSERT_EQ(Area().size(), QSize(340, 238));
    const reference::Deviation d = reference::Compare(Area(), Blocks());
    EXPECT_GT(d.flatPixels, 340 * 238 / 5);
    EXPECT_LE(d.flat, 1);
    EXPECT_LE(d.other, 4);

    // The opaque first drawing covers what was there, so a second press
    // gives the same pixels.
    const QImage first = Area().copy();
    Click();
    EXPECT_EQ(Area(), first);
}

TEST_F(Press, StretchesLinearlyNotByNearestNeighbour)
{
    QImage ramp(2, 1, QImage::Format_RGB32);
    ramp.setPixel(0, 0, 0xff000000);
    ramp.setPixel(1, 0, 0xffffffff);
    Put(ramp, "PNG");
    Click();
    ASSERT_NE(form.Image1->Picture(), nullptr);
    QSet<int> levels;
    int previous = -1;
    for (int x = 0; x < 340; ++x) {
        const int level = qRed(Area().pixel(x, 10)); // above the overlay
        EXPECT_GE(level, previous) << "at column " << x;
        previous = level;
        levels.insert(level);
    }
    EXPECT_GT(levels.size(), 100);
    EXPECT_EQ(qRed(Area().pixel(0, 10)), 0); // edges extended: no fringe
    EXPECT_EQ(qRed(Area().pixel(339, 10)), 255);
}

TEST_F(Press, OverlayOfAnOddWidthStopsShortOfTheLastColumn)
{
    form.Image1->resize(341, 238);
    // Dark at the top, light at the bottom: the half-size copy differs from
    // the picture under it wherever it lies.
    QImage ramp(1, 2, QImage::Format_RGB32);
    ramp.setPixel(0, 0, 0xff000000);
    ramp.setPixel(0, 1, 0xffffffff);
    Put(ramp, "PNG");
    Click();
    ASSERT_EQ(Area().size(), QSize(341, 238));
    const reference::Deviation d = reference::Compare(Area(), ramp);
    EXPECT_LE(d.flat, 1);
    EXPECT_LE(d.other, 4);
    // Row 150: the overlay darkens column 339; column 340 is the first
    // drawing alone, as column 0 of that row is.
    EXPECT_LT(qRed(Area().pixel(339, 150)), qRed(Area().pixel(340, 150)) - 50);
    EXPECT_EQ(Area().pixel(340, 150), Area().pixel(0, 150));
}

struct Unopenable
{
    const char *what;
    void (*make)(const QString &path);
    int error; // 0: not a regular file
    friend void PrintTo(const Unopenable &c, std::ostream *os) { *os << c.what; }
};

class PressUnopenable : public Press, public testing::WithParamInterface<Unopenable>
{};

TEST_P(PressUnopenable, ReportsThePathAndReasonThenDrawsOnceThePictureIsThere)
{
    GetParam().make(PicturePath());
    ModalBoxWatcher boxes;
    Click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const ModalBoxWatcher::Box &box = boxes.boxes.front();
    const QString reason = GetParam().error
                               ? QString::fromLocal8Bit(std::strerror(GetParam().error))
                               : u"Not a regular file"_s;
    // The message ends in a space, so no "." is added.
    EXPECT_EQ(box.text, FileOpenErrorText(reason));
    EXPECT_EQ(box.title, Application.Title());
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.textFormat, Qt::PlainText);
    EXPECT_EQ(box.buttons.size(), 1);
    EXPECT_TRUE(box.modal);

    // The first press made the white bitmap before the file was looked for.
    ASSERT_NE(form.Image1->Picture(), nullptr);
    EXPECT_TRUE(AllWhite(Area()));

    Put(Blocks(), "PNG");
    Click();
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_LE(reference::Compare(Area(), Blocks()).flat, 1);
}

INSTANTIATE_TEST_SUITE_P(
    , PressUnopenable,
    testing::Values(
        Unopenable{"missing", [](const QString &) {}, ENOENT},
        Unopenable{"directory", [](const QString &path) { QDir().mkdir(path); }, EISDIR},
        Unopenable{
            "fifo",
            [](const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path), 0600), 0); }, 0},
        Unopenable{"dangling_link",
                   [](const QString &path) { QFile::link(path + u".gone"_s, path); }, ENOENT},
        Unopenable{"link_loop", [](const QString &path) { QFile::link(path, path); }, ELOOP}),
    [](const auto &info) { return std::string(info.param.what); });

// A file that holds no picture, and one refused for what it would cost to
// decode: each ends in the error box and leaves the area as it was, and the
// next press draws.
TEST_F(Press, ReportsAFileThatIsNoPictureThenDrawsTheNext)
{
    Put(Blocks().mirrored(true, true), "PNG");
    Click();
    for (const QByteArray &bytes :
         {QByteArray("this is a text file, not a picture\n"), BmpWithEndlessCodes(4 << 20)}) {
        QFile file(PicturePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        file.close();
        const QImage before = Area().copy();
        ModalBoxWatcher boxes;
        Click();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes.front().text, u"画像が不正です."_s);
        EXPECT_EQ(Area(), before);

        Put(Blocks(), "PNG");
        Click();
        EXPECT_EQ(boxes.boxes.size(), 1u);
        EXPECT_LE(reference::Compare(Area(), Blocks()).flat, 1);
        RemovePicture();
    }
}

TEST_F(Press, LaterPressDrawsAReplacedPictureAndRepaintsTheArea)
{
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Put(Blocks(), "PNG");
    Click();
    const QImage shared = Area(); // shares the bitmap's pixels
    const QImage first = Area().copy();
    QImage other = Blocks().mirrored(true, true);
    Put(other, "PNG");
    Click();
    EXPECT_LE(reference::Compare(Area(), other).flat, 1);
    EXPECT_EQ(shared, first) << "a copy taken before the press changed with it";
    // What the screen shows is the new composition.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32), Area());
}

} // namespace
