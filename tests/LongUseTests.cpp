// A thousand presses in one process, with a 12-megapixel photo: memory comes
// back after every press.
#include "support/ModalBoxWatcher.h"
#include "support/PressFixture.h"

#include <fstream>
#include <string>

namespace {

qint64 ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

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
    const qint64 warm = ResidentKiB();
    for (int i = 0; i < 950; ++i)
        Click();
    const qint64 grown = ResidentKiB() - warm;
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_LT(grown, 4 * 1024) << "grew by " << grown << " KiB";
    RecordProperty("resident_growth_kib", std::to_string(grown));
}

} // namespace
