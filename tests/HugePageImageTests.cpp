// SPDX-License-Identifier: MIT

// A decoded picture's pixels live in a mapping of their own, offered for
// huge pages, and the mapping goes with the picture.
#include "graphics/CanvasPixels.h"
#include "graphics/memory/HugePageImage.h"
#include "graphics/memory/HugePageMapping.h"
#include "graphics/memory/ThreadPool.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int kPopulateWrite = 23; // MADV_POPULATE_WRITE

// The calls that write a mapping's pages in, seen by this executable's
// madvise ahead of the C library's while a test watches them.
struct Populating
{
    std::mutex mutex;
    std::condition_variable called;
    bool watching = false;
    std::thread::id caller;
    std::vector<std::pair<std::uintptr_t, std::size_t>> pieces;
    std::set<std::thread::id> threads;
};

Populating &Watched()
{
    static Populating populating;
    return populating;
}

} // namespace

extern "C" int madvise(void *address, std::size_t length, int advice)
{
    using Madvise = int (*)(void *, std::size_t, int);
    static const auto next = reinterpret_cast<Madvise>(dlsym(RTLD_NEXT, "madvise"));
    Populating &p = Watched();
    if (advice == kPopulateWrite) {
        std::unique_lock lock(p.mutex);
        if (p.watching) {
            p.pieces.emplace_back(reinterpret_cast<std::uintptr_t>(address), length);
            p.threads.insert(std::this_thread::get_id());
            p.called.notify_all();
            // The caller's first piece waits for another thread's, so that
            // the test does not hang on how the system schedules them.
            if (std::this_thread::get_id() == p.caller)
                p.called.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return p.threads.size() > 1; });
        }
    }
    return next(address, length, advice);
}

namespace {

// The lines of /proc/self/smaps about the mapping that holds `address`;
// empty when none does.
QByteArrayList MappingAt(std::uintptr_t address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList lines;
    bool inside = false;
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        bool isRange = dash > 0 && space > dash;
        std::uintptr_t start = 0, end = 0;
        if (isRange) {
            bool a = false, b = false;
            start = line.left(dash).toULongLong(&a, 16);
            end = line.mid(dash + 1, space - dash - 1).toULongLong(&b, 16);
            isRange = a && b;
        }
        if (isRange)
            inside = start <= address && address < end;
        if (inside)
            lines.append(line);
    }
    return lines;
}

bool HugePagesOffered()
{
    QFile enabled(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    return enabled.open(QIODevice::ReadOnly) && !enabled.readAll().contains("[never]");
}

TEST(HugePageImage, IsAnAlignedMappingOfItsOwnOfferedForHugePagesAndGoesWithTheImage)
{
    constexpr std::uintptr_t kHugePage = 2 << 20;
    std::uintptr_t pixels = 0;
    {
        QImage image = framework::HugePageImage(3001, 2000);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_EQ(image.size(), QSize(3001, 2000));
        std::memset(image.bits(), 0x5a, std::size_t(image.sizeInBytes()));
        pixels = reinterpret_cast<std::uintptr_t>(image.constBits());
        // Written in place, not in a copy.
        EXPECT_EQ(image.constScanLine(1999)[3000 * 4 + 3], 0x5a);

        const QByteArrayList mapping = MappingAt(pixels);
        ASSERT_FALSE(mapping.isEmpty());
        const std::uintptr_t start =
            mapping.front().left(mapping.front().indexOf('-')).toULongLong(nullptr, 16);
        EXPECT_EQ(start % kHugePage, 0u);
        EXPECT_LE(pixels + std::uintptr_t(image.sizeInBytes()) - start,
                  (std::uintptr_t(image.sizeInBytes()) + kHugePage) & ~(kHugePage - 1));
        // Huge pages where they fit whole; the last part in small ones, so
        // that no more is resident than the pixels' own pages.
        qint64 residentKiB = -1;
        for (const QByteArray &line : mapping)
            if (line.startsWith("Rss:"))
                residentKiB = line.mid(4).simplified().split(' ').front().toLongLong();
        EXPECT_LE(residentKiB * 1024, (image.sizeInBytes() + 4095) & ~qint64(4095));
        if (HugePagesOffered()) {
            QByteArrayList simplified;
            for (const QByteArray &line : mapping)
                simplified.append(line.simplified());
            EXPECT_TRUE(simplified.contains("THPeligible: 1")) << mapping.join('\n').constData();
        }
    }
    EXPECT_TRUE(MappingAt(pixels).isEmpty()) << "still mapped once the image is gone";
}

// On a virtual machine the host may have to give a fresh page back before
// the kernel zeroes it: 92 MiB took up to 200 ms on one thread here.
TEST(HugePageImage, LargeMappingIsWrittenInByThePoolsThreadsPieceByPiece)
{
    framework::ThreadPool *const pool = framework::ThreadPool::Instance();
    if (!pool || pool->Threads() < 2)
        GTEST_SKIP() << "one core";
    Populating &p = Watched();
    {
        const std::lock_guard lock(p.mutex);
        p.watching = true;
        p.caller = std::this_thread::get_id();
    }
    constexpr std::size_t kBytes = std::size_t(64) << 20;
    const framework::HugePageMapping mapping(kBytes);
    std::vector<std::pair<std::uintptr_t, std::size_t>> pieces;
    std::size_t threads = 0;
    {
        const std::lock_guard lock(p.mutex);
        p.watching = false;
        pieces = std::move(p.pieces);
        threads = p.threads.size();
    }
    ASSERT_TRUE(mapping);
    EXPECT_GT(threads, 1u);
    ASSERT_GT(pieces.size(), 1u);
    // Every byte once: the pieces, in order, cover the mapping exactly.
    std::sort(pieces.begin(), pieces.end());
    auto at = reinterpret_cast<std::uintptr_t>(mapping.data());
    for (const auto &[address, length] : pieces) {
        EXPECT_EQ(address, at);
        at = address + length;
    }
    EXPECT_EQ(at, reinterpret_cast<std::uintptr_t>(mapping.data()) + kBytes);
}

TEST(HugePageImage, IsNullForNoPixelsAndForFormatsOfOtherThan32Bits)
{
    EXPECT_TRUE(framework::HugePageImage(0, 10).isNull());
    EXPECT_TRUE(framework::HugePageImage(10, -1).isNull());
    EXPECT_TRUE(framework::HugePageImage(10, 10, QImage::Format_RGB888).isNull());
    EXPECT_TRUE(framework::HugePageImage(10, 10, QImage::Format_RGBA64).isNull());
}

// Qt converts in place only memory it allocated: the canvas's layout is
// made in the mapping itself, every colour and alpha rounded as Qt's own
// conversion rounds it.
TEST(HugePageImage, OfStraightAlphaIsPremultipliedInPlaceAsQtDoes)
{
    QImage image = framework::HugePageImage(256, 256, QImage::Format_ARGB32);
    ASSERT_EQ(image.format(), QImage::Format_ARGB32);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            image.setPixel(c, a, qRgba(c, 255 - c, c / 2, a));
    const QImage expected = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const uchar *const pixels = image.constBits();
    framework::ToCanvasPixels(image);
    EXPECT_EQ(image.constBits(), pixels) << "converted into a second image";
    ASSERT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 256; ++y)
        ASSERT_EQ(std::memcmp(image.constScanLine(y), expected.constScanLine(y), 256 * 4), 0)
            << "alpha " << y;
}

} // namespace
