// SPDX-License-Identifier: MIT

// Folder names are data: every byte of the executable's path reaches the
// file it opens, and the error box shows the path as the text it is. The
// path is the one the program was started from, whatever becomes of the
// file later, and where the system does not tell it no picture is read at
// all. The press cases run a copy of this executable, which is started with
// --press: it presses the main window's button once and reports what came
// of it.
#include "Unit1.h"
#include "application/TApplication.h"
#include "base/FileNameBytes.h"
#include "support/Fixtures.h"
#include "support/ModalBoxWatcher.h"
#include "support/Printers.h"
#include "support/Reference.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using framework::FileNameFromBytes;
using framework::FileNameToBytes;
using framework::ReadableFileName;

struct RoundTrip
{
    const char *what;
    QByteArray bytes;
    QString name;     // as FileNameFromBytes gives it
    QString readable; // as a message shows it
    friend void PrintTo(const RoundTrip &c, std::ostream *os) { *os << c.what; }
};

QString Escaped(std::initializer_list<unsigned char> bytes)
{
    QString name;
    for (const unsigned char byte : bytes)
        name += QChar(char16_t(0xDC00 + byte));
    return name;
}

const QString kReplacement(QChar::ReplacementCharacter);

TEST(FileNameBytes, KeepEveryByteAndShowInvalidOnesAsReplacementCharacters)
{
    const RoundTrip cases[] = {
        {"ascii", "/tmp/run/001.JPG", u"/tmp/run/001.JPG"_s, u"/tmp/run/001.JPG"_s},
        {"japanese", "日本語の名前", u"日本語の名前"_s, u"日本語の名前"_s},
        {"four_bytes", "\xf0\x9f\x98\x80", u"\U0001F600"_s, u"\U0001F600"_s},
        // Its low surrogate, U+DC80, is one an escaped byte would use.
        {"pair_ending_in_dc80", "\xf0\x90\x82\x80x", u"\U00010080x"_s, u"\U00010080x"_s},
        {"real_replacement_character", "a\xef\xbf\xbd", u"a\uFFFD"_s, u"a\uFFFD"_s},
        {"latin1", "caf\xe9", u"caf"_s + Escaped({0xe9}), u"caf"_s + kReplacement},
        {"lone_continuations", "a\x80\xbf", u"a"_s + Escaped({0x80, 0xbf}),
         u"a"_s + kReplacement + kReplacement},
        {"overlong_slash", "\xc0\xaf", Escaped({0xc0, 0xaf}), kReplacement + kReplacement},
        {"overlong_three_bytes", "\xe0\x80\xaf", Escaped({0xe0, 0x80, 0xaf}),
         kReplacement + kReplacement + kReplacement},
        {"encoded_surrogate", "\xed\xa0\x80", Escaped({0xed, 0xa0, 0x80}),
         kReplacement + kReplacement + kReplacement},
        {"beyond_10ffff", "\xf4\x90\x80\x80", Escaped({0xf4, 0x90, 0x80, 0x80}),
         QString(4, QChar::ReplacementCharacter)},
        {"truncated_at_the_end", "\xe6\x97", Escaped({0xe6, 0x97}), kReplacement + kReplacement},
        {"truncated_before_text", "\xe6\x97/x", Escaped({0xe6, 0x97}) + u"/x"_s,
         kReplacement + kReplacement + u"/x"_s},
        {"invalid_lead", "\xff\xfe", Escaped({0xff, 0xfe}), kReplacement + kReplacement},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FileNameFromBytes(c.bytes), c.name);
        EXPECT_EQ(FileNameToBytes(c.name), c.bytes);
        EXPECT_EQ(ReadableFileName(c.name), c.readable);
    }
}

// The copies' file name, itself not UTF-8: the box's title shows it readable.
constexpr std::string_view kCopyName = "file\xffname";

struct Folder
{
    const char *what;
    const char *bytes;
    const char16_t *readable;
    friend void PrintTo(const Folder &c, std::ostream *os) { *os << c.what; }
};

// What the copy reports: whether a box opened, its format, title and text,
// and how far the image area is from the composition of Blocks().
struct Report
{
    bool box = false;
    int format = -1;
    QString title;
    QString text;
    int deviation = -1;
};

// The report of a started copy once it has ended: what it wrote after the
// line `skipped`, if it said one first.
Report ReportOf(QProcess &copy, const QByteArray &skipped = {})
{
    EXPECT_TRUE(copy.waitForFinished(60000));
    EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(copy.exitCode(), 0) << copy.readAllStandardError().toStdString();
    QByteArray output = copy.readAllStandardOutput();
    if (!skipped.isEmpty() && output.startsWith(skipped))
        output.remove(0, skipped.size());
    const QList<QByteArray> fields = output.split('\0');
    if (fields.size() != 5) {
        ADD_FAILURE() << "no report from the copy";
        return {};
    }
    return {fields[0] == "box", fields[1].toInt(), QString::fromUtf8(fields[2]),
            QString::fromUtf8(fields[3]), fields[4].toInt()};
}

QByteArray BlocksAsPng()
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(Blocks().save(&buffer, "PNG"));
    return png;
}

class FolderName : public testing::TestWithParam<Folder>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // Qt's removal goes by QString and would leave names that are not UTF-8.
        root_.setAutoRemove(false);
        folder_ = std::filesystem::path(root_.path().toStdString()) / GetParam().bytes;
        std::filesystem::create_directory(folder_);
        std::filesystem::copy_file("/proc/self/exe", folder_ / kCopyName);
        // Started through a link of a plain name; the kernel gives the
        // program the real path.
        std::filesystem::create_symlink(folder_ / kCopyName,
                                        root_.filePath(u"entry"_s).toStdString());
    }

    void TearDown() override { std::filesystem::remove_all(root_.path().toStdString()); }

    Report Press() const
    {
        QProcess copy;
        copy.start(root_.filePath(u"entry"_s), {u"--press"_s});
        return ReportOf(copy);
    }

    // The path the box names: the folder as text, invalid bytes replaced.
    QString ReadablePicturePath() const
    {
        return root_.path() + u'/' + QString::fromUtf16(GetParam().readable) + u"/001.JPG"_s;
    }

    void PutBlocks() const
    {
        const QByteArray png = BlocksAsPng();
        std::ofstream(folder_ / "001.JPG", std::ios::binary).write(png.constData(), png.size());
    }

    QTemporaryDir root_;
    std::filesystem::path folder_;
};

TEST_P(FolderName, IsShownAsPlainTextInTheErrorBoxAndOpensThePicture)
{
    const Report missing = Press();
    ASSERT_TRUE(missing.box);
    EXPECT_EQ(missing.format, Qt::PlainText);
    EXPECT_EQ(missing.title, u"file\uFFFDname"_s);
    EXPECT_EQ(missing.text, u"ファイル "_s + ReadablePicturePath() + u" は開けません。 "_s +
                                QString::fromLocal8Bit(std::strerror(ENOENT)) + u' ');

    PutBlocks();
    const Report drawn = Press();
    EXPECT_FALSE(drawn.box) << drawn.text.toStdString();
    EXPECT_LE(drawn.deviation, 1);
    EXPECT_GE(drawn.deviation, 0);
}

INSTANTIATE_TEST_SUITE_P(
    , FolderName,
    testing::Values(Folder{"markup", "<b>bold <font color=red>red <img src=x>",
                           u"<b>bold <font color=red>red <img src=x>"},
                    Folder{"entities", "&amp; &lt;b&gt; &#65;", u"&amp; &lt;b&gt; &#65;"},
                    Folder{"newline", "two\nlines", u"two\nlines"},
                    Folder{"spaces", "  spaces  around ", u"  spaces  around "},
                    Folder{"japanese", "日本語のフォルダ", u"日本語のフォルダ"},
                    Folder{"latin1", "caf\xe9", u"caf\uFFFD"},
                    Folder{"markup_and_latin1", "<b>caf\xe9", u"<b>caf\uFFFD"}),
    [](const auto &info) { return std::string(info.param.what); });

// A package upgrade renames the new executable over the running one; a
// removal unlinks it. Either may come before the program has read its path,
// while it loads its libraries, or at any time after.
struct Upgrade
{
    const char *what;
    const char *mode; // when the copy waits for the upgrade
    bool replaced;    // or removed
    friend void PrintTo(const Upgrade &c, std::ostream *os) { *os << c.what; }
};

class StartedFrom : public testing::TestWithParam<Upgrade>
{
protected:
    QTemporaryDir root_;
};

TEST_P(StartedFrom, StaysThePathOfTheCaptionAndTheFolderAfterAnUpgrade)
{
    const QString folder = root_.filePath(u"run"_s);
    const QString program = folder + u"/overlay"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(u"/proc/self/exe"_s, program));

    QProcess copy;
    copy.start(program, {QString::fromLatin1(GetParam().mode)});
    ASSERT_TRUE(copy.waitForReadyRead(60000));
    ASSERT_EQ(copy.readLine(), "ready\n");
    if (GetParam().replaced) {
        ASSERT_TRUE(QFile::copy(u"/proc/self/exe"_s, program + u".new"_s));
        ASSERT_EQ(std::rename(qPrintable(program + u".new"_s), qPrintable(program)), 0);
    } else {
        ASSERT_TRUE(QFile::remove(program));
    }
    copy.write("\n");
    copy.closeWriteChannel();

    const Report missing = ReportOf(copy);
    ASSERT_TRUE(missing.box);
    EXPECT_EQ(missing.title, u"overlay"_s);
    EXPECT_EQ(missing.text, u"ファイル "_s + folder + u"/001.JPG は開けません。 "_s +
                                QString::fromLocal8Bit(std::strerror(ENOENT)) + u' ');
}

INSTANTIATE_TEST_SUITE_P(
    , StartedFrom,
    testing::Values(Upgrade{"replaced_while_running", "--press-after-input", true},
                    Upgrade{"removed_while_running", "--press-after-input", false},
                    Upgrade{"replaced_before_start_up", "--start-after-input", true},
                    Upgrade{"removed_before_start_up", "--start-after-input", false}),
    [](const auto &info) { return std::string(info.param.what); });

// An open file or folder, closed with the object.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor &operator=(Descriptor &&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

// A folder nested deeper than the longest path the kernel tells
// (PATH_MAX), so made, filled and removed one level at a time.
class DeepFolder
{
public:
    explicit DeepFolder(const QString &parent)
    {
        levels_.emplace_back(::open(qPrintable(parent), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int i = 0; i < kLevels && levels_.back().Get() >= 0; ++i) {
            ::mkdirat(levels_.back().Get(), name_.c_str(), 0700);
            levels_.emplace_back(
                ::openat(levels_.back().Get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
    }
    ~DeepFolder()
    {
        for (const std::string &file : files_)
            ::unlinkat(Innermost(), file.c_str(), 0);
        for (std::size_t i = levels_.size() - 1; i > 0; --i) {
            levels_.pop_back();
            ::unlinkat(levels_.back().Get(), name_.c_str(), AT_REMOVEDIR);
        }
    }

    bool Made() const { return levels_.size() == kLevels + 1 && Innermost() >= 0; }
    int Innermost() const { return levels_.back().Get(); }

    bool Write(const std::string &name, const QByteArray &bytes, mode_t mode)
    {
        const Descriptor file(
            ::openat(Innermost(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
        files_.push_back(name);
        return file.Get() >= 0 &&
               ::write(file.Get(), bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

private:
    static constexpr int kLevels = 24;
    const std::string name_ = std::string(200, 'd');
    std::vector<Descriptor> levels_;
    std::vector<std::string> files_;
};

// Without its path the program knows no folder of its own: it says so and
// reads nothing, not even the picture in its working directory. It is
// started through its open file, as no path that long can be executed.
TEST(UnknownPath, IsReportedOnAPressAndNoPictureIsRead)
{
    QTemporaryDir root;
    DeepFolder folder(root.path());
    ASSERT_TRUE(folder.Made());
    QFile self(u"/proc/self/exe"_s);
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    ASSERT_TRUE(folder.Write("overlay", self.readAll(), 0700));
    // Left open across the exec: the copy is started from it.
    const Descriptor program(::openat(folder.Innermost(), "overlay", O_RDONLY));
    ASSERT_GE(program.Get(), 0);
    const QString working = root.filePath(u"working"_s);
    ASSERT_TRUE(QDir().mkpath(working));
    QFile picture(working + u"/001.JPG"_s);
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.write(BlocksAsPng());
    picture.close();

    QProcess copy;
    copy.setWorkingDirectory(working);
    copy.start(u"/proc/self/fd/%1"_s.arg(program.Get()), {u"--press"_s});
    const Report report = ReportOf(copy);
    ASSERT_TRUE(report.box);
    EXPECT_EQ(report.text, u"The program's folder is unknown: the system does not tell the path "
                           u"of its executable."_s);
    EXPECT_TRUE(report.deviation < 0 || report.deviation > 8) << report.deviation;
}

// The copy's side: one press of the real main window, as main() makes it.
// Where the mode says so, it says "ready" before start-up or before the
// press, and waits for a line.
void WaitForALine()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

int PressAndReport(std::string_view mode)
{
    if (mode == "--start-after-input")
        WaitForALine();
    Application.Initialize();
    if (mode == "--press-after-input")
        WaitForALine();
    Application.CreateForm(Form1);
    QByteArray report;
    QTimer::singleShot(0, [&report] {
        ModalBoxWatcher boxes;
        Form1->Button1->click();
        const TBitmap *picture = Form1->Image1->Picture();
        const int deviation = picture ? reference::Compare(picture->Image(), Blocks()).flat : -1;
        if (boxes.boxes.empty()) {
            report = "none" + QByteArray(3, '\0');
        } else {
            const ModalBoxWatcher::Box &box = boxes.boxes.front();
            report = "box" + QByteArray(1, '\0') + QByteArray::number(box.textFormat) + '\0' +
                     box.title.toUtf8() + '\0' + box.text.toUtf8();
        }
        report += '\0' + QByteArray::number(deviation);
        Form1->close();
    });
    Application.Run();
    std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2) {
        const std::string_view mode = argv[1];
        if (mode == "--press" || mode == "--press-after-input" || mode == "--start-after-input")
            return PressAndReport(mode);
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
