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
constexpr int kNoHugePages = 15;   // MADV_NOHUGEPAGE

// The calls that write a mapping's pages in, seen by this executable's
// madvise ahead of the C library's while a test watches them.
struct Populating
{
    std::mutex mutex;
    std::condition_variable called;
    bool watching = false;
    std::thread::id caller;
    bool slow = false;       // each writing in takes a millisecond more
    bool holdCaller = false; // until another thread writes
    std::vector<std::pair<std::uintptr_t, std::size_t>> pieces;
    std::vector<std::pair<std::uintptr_t, std::size_t>> smallPages;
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
    if (advice == kNoHugePages) {
        const std::lock_guard lock(p.mutex);
        if (p.watching)
            p.smallPages.emplace_back(reinterpret_cast<std::uintptr_t>(address), length);
    }
    if (advice == kPopulateWrite) {
        std::unique_lock lock(p.mutex);
        if (p.watching && p.slow) {
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.lock();
        }
        if (p.watching) {
            p.pieces.emplace_back(reinterpret_cast<std::uintptr_t>(address), length);
            p.threads.insert(std::this_thread::get_id());
            p.called.notify_all();
            // The caller's pieces of the Run (not the huge page that it
            // writes in alone first) wait for another thread's, so that the
            // test does not hang on how the system schedules them.
            if (p.holdCaller && std::this_thread::get_id() == p.caller && length > (2 << 20))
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

// What a mapping's making told the kernel: the pieces written in, the
// ranges moved to small pages, and how many threads wrote.
struct Watch
{
    std::vector<std::pair<std::uintptr_t, std::size_t>> pieces;
    std::vector<std::pair<std::uintptr_t, std::size_t>> smallPages;
    std::size_t threads = 0;
};

Watch WatchMaking(std::size_t bytes, bool slow, bool holdCaller, std::uintptr_t &start)
{
    Populating &p = Watched();
    {
        const std::lock_guard lock(p.mutex);
        p.watching = true;
        p.slow = slow;
        p.holdCaller = holdCaller;
        p.caller = std::this_thread::get_id();
    }
    const framework::HugePageMapping mapping(bytes);
    Watch watch;
    {
        const std::lock_guard lock(p.mutex);
        p.watching = false;
        watch.pieces = std::exchange(p.pieces, {});
        watch.smallPages = std::exchange(p.smallPages, {});
        watch.threads = std::exchange(p.threads, {}).size();
    }
    start = reinterpret_cast<std::uintptr_t>(mapping.data());
    if (mapping) {
        // Every page reads as zero and takes a write.
        for (std::size_t at = 0; at < bytes; at += 4096) {
            EXPECT_EQ(mapping.data()[at], 0) << at;
            mapping.data()[at] = 1;
        }
    }
    std::sort(watch.pieces.begin(), watch.pieces.end());
    std::sort(watch.smallPages.begin(), watch.smallPages.end());
    return watch;
}

// Every byte once: the ranges, in order, cover [start, start + bytes).
void ExpectCovered(const std::vector<std::pair<std::uintptr_t, std::size_t>> &ranges,
                   std::uintptr_t start, std::size_t bytes)
{
    std::uintptr_t at = start;
    for (const auto &[address, length] : ranges) {
        EXPECT_EQ(address, at);
        at = address + length;
    }
    EXPECT_EQ(at, start + bytes);
}

// On a virtual machine the host may have to give a fresh page back before
// the kernel zeroes it: 92 MiB took up to 200 ms on one thread here.
TEST(HugePageImage, LargeMappingIsWrittenInByThePoolsThreadsPieceByPiece)
{
    framework::ThreadPool *const pool = framework::ThreadPool::Instance();
    if (!pool || pool->Threads() < 2)
        GTEST_SKIP() << "one core";
    constexpr std::size_t kBytes = std::size_t(64) << 20;
    std::uintptr_t start = 0;
    const Watch watch = WatchMaking(kBytes, false, true, start);
    ASSERT_NE(start, 0u);
    EXPECT_GT(watch.threads, 1u);
    ASSERT_GT(watch.pieces.size(), 1u);
    ExpectCovered(watch.pieces, start, kBytes);
}

// A huge page the host must give back first costs more than the small
// pages in its place: once one is slow, on one thread as a mapping below
// 32 MiB always is, or the first across the pool's threads, the rest goes
// in small pages, and still every byte once.
TEST(HugePageImage, HugePagesSlowToWriteInGiveWayToSmallPages)
{
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    for (const std::size_t bytes :
         {std::size_t(6) << 20, (std::size_t(24) << 20) + 4096, std::size_t(64) << 20}) {
        SCOPED_TRACE(bytes);
        std::uintptr_t start = 0;
        const Watch watch = WatchMaking(bytes, true, false, start);
        ASSERT_NE(start, 0u);
        // The first huge page, then small pages to the end.
        ASSERT_FALSE(watch.smallPages.empty());
        ExpectCovered(watch.smallPages, start + kHugePage, bytes - kHugePage);
        ExpectCovered(watch.pieces, start, bytes);
    }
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
