// SPDX-License-Identifier: MIT

// A thousand presses in one process, with a 12-megapixel photo, and with two
// photos in turn decoded across the threads: memory comes back after every
// press.
#include "support/ModalBoxWatcher.h"
#include "support/PressFixture.h"
#include "support/ProcessMemory.h"

#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

TEST_F(Press, AThousandPressesDoNotGrowTheResidentMemory)
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            row[x] = qRgb(x * 255 / 4000, y * 255 / 3000, (x ^ y) & 0xff);
    }
    Put(photo, "JPEG");
    ModalBoxWatcher boxes;
    for (int i = 0; i < 50; ++i)
        Click();
    const qint64 warm = StatusKiB("VmRSS:");
    for (int i = 0; i < 950; ++i)
        Click();
    const qint64 grown = StatusKiB("VmRSS:") - warm;
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_LT(grown, 4 * 1024) << "grew by " << grown << " KiB";
    RecordProperty("resident_growth_kib", std::to_string(grown));
}

QImage Photo(int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qRgb(x * 255 / width, y * 255 / height, (x * 7 ^ y * 3) & 0xff);
    }
    return photo;
}

// The bands of two sizes fall to other threads from press to press, and
// each thread's heap would keep what its bands freed: the resident memory
// rose press after press by megabytes.
TEST_F(Press, AThousandPressesOfTwoPhotosInTurnAcrossTheThreadsStayFlat)
{
    QTemporaryDir folder;
    const QString photos[] = {folder.filePath(u"24mp.jpg"_s), folder.filePath(u"12mp.jpg"_s)};
    ASSERT_TRUE(Photo(6000, 4000).save(photos[0], "JPEG", 90));
    ASSERT_TRUE(Photo(4000, 3000).save(photos[1], "JPEG", 90));
    ModalBoxWatcher boxes;
    const auto press = [&](int i) {
        RemovePicture();
        ASSERT_TRUE(QFile::link(photos[i % 2], PicturePath()));
        Click();
    };
    for (int i = 0; i < 10; ++i)
        press(i);
    const qint64 warm = StatusKiB("VmRSS:");
    qint64 most = warm;
    for (int i = 10; i < 1000; ++i) {
        press(i);
        most = std::max(most, StatusKiB("VmRSS:"));
    }
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_LT(most - warm, 2 * 1024) << "grew by " << most - warm << " KiB";
    RecordProperty("resident_growth_kib", std::to_string(most - warm));
}

} // namespace
