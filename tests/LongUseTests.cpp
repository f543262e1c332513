// SPDX-License-Identifier: MIT

// A thousand presses in one process, with a 12-megapixel photo: memory comes
// back after every press.
#include "support/ModalBoxWatcher.h"
#include "support/PressFixture.h"
#include "support/ProcessMemory.h"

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

} // namespace
