// SPDX-License-Identifier: MIT

// The display goes away under the running program (the user logs out, the X
// server ends, a forwarded display drops): whatever it was doing, the
// program ends with a status of its own, never by a crash signal.
#include "Program.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

enum class Doing
{
    Idle,
    ShowingAnErrorBox,
    Pressing
};

const char *Name(Doing doing)
{
    switch (doing) {
    case Doing::Idle:
        return "idle";
    case Doing::ShowingAnErrorBox:
        return "showing_an_error_box";
    case Doing::Pressing:
        return "pressing";
    }
    return "";
}

void PrintTo(Doing doing, std::ostream *os)
{
    *os << Name(doing);
}

// CPU time the process has used so far; zero once it is gone.
std::chrono::milliseconds CpuTime(qint64 pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const auto end = stat.rfind(')');
    if (end == std::string::npos)
        return {};
    // After the name: state is field 3, user and system time fields 14 and 15.
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    long long ticks = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number)
        if (number >= 14)
            ticks += std::stoll(field);
    return std::chrono::milliseconds(ticks * 1000 / ::sysconf(_SC_CLK_TCK));
}

// A 48-megapixel progressive JPEG: its decoding takes the better part of a
// second, long enough to end the display in the middle of it.
QByteArray SlowPicture()
{
    QImage image(8000, 6000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb(x * 255 / image.width(), y * 255 / image.height(), (x ^ y) & 255);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

class DisplayLoss : public testing::TestWithParam<Doing>
{};

TEST_P(DisplayLoss, EndsTheProgramWithAStatusOfItsOwn)
{
    Desktop desktop(QSize(1280, 1024));
    const QTemporaryDir folder;
    const QString executable = CopyOfTheProgram(folder.path());
    if (GetParam() == Doing::Pressing) {
        QFile picture(folder.filePath(u"001.JPG"_s));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(SlowPicture());
    }
    Program program(desktop, executable);

    if (GetParam() == Doing::ShowingAnErrorBox) {
        program.ClickClient(Program::kButtonCentre);
        ASSERT_TRUE(WaitUntil([&] { return !program.WindowsTitled(u"overlay"_s).isEmpty(); }))
            << "no error box";
    } else if (GetParam() == Doing::Pressing) {
        // Only a press keeps the program busy for this long.
        const auto idle = CpuTime(program.Pid());
        program.ClickClient(Program::kButtonCentre);
        ASSERT_TRUE(WaitUntil([&] { return CpuTime(program.Pid()) - idle >= 150ms; }))
            << "the press did not start";
    }
    desktop.EndServer();

    // -1: ended by a signal, or not at all.
    EXPECT_EQ(program.WaitForExit(), EXIT_FAILURE) << program.ErrorOutput().toStdString();
}

INSTANTIATE_TEST_SUITE_P(, DisplayLoss,
                         testing::Values(Doing::Idle, Doing::ShowingAnErrorBox, Doing::Pressing),
                         [](const auto &info) { return std::string(Name(info.param)); });

} // namespace
