// SPDX-License-Identifier: MIT

// Folder names are data: every byte of the executable's path reaches the
// file it opens, and the error box shows the path as the text it is. The
// press cases run a copy of this executable in folders of awkward names,
// which is started with --press: it presses the main window's button once and
// reports what came of it.
#include "Unit1.h"
#include "application/TApplication.h"
#include "base/FileNameBytes.h"
#include "support/Fixtures.h"
#include "support/ModalBoxWatcher.h"
#include "support/Printers.h"
#include "support/Reference.h"

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string_view>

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
        {"ascii", "/tmp/run/001.JPG", u"/tmp/run/001.JPG"_qs, u"/tmp/run/001.JPG"_qs},
        {"japanese", "日本語の名前", u"日本語の名前"_qs, u"日本語の名前"_qs},
        {"four_bytes", "\xf0\x9f\x98\x80", u"\U0001F600"_qs, u"\U0001F600"_qs},
        // Its low surrogate, U+DC80, is one an escaped byte would use.
        {"pair_ending_in_dc80", "\xf0\x90\x82\x80x", u"\U00010080x"_qs, u"\U00010080x"_qs},
        {"real_replacement_character", "a\xef\xbf\xbd", u"a\uFFFD"_qs, u"a\uFFFD"_qs},
        {"latin1", "caf\xe9", u"caf"_qs + Escaped({0xe9}), u"caf"_qs + kReplacement},
        {"lone_continuations", "a\x80\xbf", u"a"_qs + Escaped({0x80, 0xbf}),
         u"a"_qs + kReplacement + kReplacement},
        {"overlong_slash", "\xc0\xaf", Escaped({0xc0, 0xaf}), kReplacement + kReplacement},
        {"overlong_three_bytes", "\xe0\x80\xaf", Escaped({0xe0, 0x80, 0xaf}),
         kReplacement + kReplacement + kReplacement},
        {"encoded_surrogate", "\xed\xa0\x80", Escaped({0xed, 0xa0, 0x80}),
         kReplacement + kReplacement + kReplacement},
        {"beyond_10ffff", "\xf4\x90\x80\x80", Escaped({0xf4, 0x90, 0x80, 0x80}),
         QString(4, QChar::ReplacementCharacter)},
        {"truncated_at_the_end", "\xe6\x97", Escaped({0xe6, 0x97}), kReplacement + kReplacement},
        {"truncated_before_text", "\xe6\x97/x", Escaped({0xe6, 0x97}) + u"/x"_qs,
         kReplacement + kReplacement + u"/x"_qs},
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
                                        root_.filePath(u"entry"_qs).toStdString());
    }

    void TearDown() override { std::filesystem::remove_all(root_.path().toStdString()); }

    Report Press() const
    {
        QProcess copy;
        copy.start(root_.filePath(u"entry"_qs), {u"--press"_qs});
        EXPECT_TRUE(copy.waitForFinished(60000));
        EXPECT_EQ(copy.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(copy.exitCode(), 0) << copy.readAllStandardError().toStdString();
        const QList<QByteArray> fields = copy.readAllStandardOutput().split('\0');
        if (fields.size() != 5) {
            ADD_FAILURE() << "no report from the copy";
            return {};
        }
        return {fields[0] == "box", fields[1].toInt(), QString::fromUtf8(fields[2]),
                QString::fromUtf8(fields[3]), fields[4].toInt()};
    }

    // The path the box names: the folder as text, invalid bytes replaced.
    QString ReadablePicturePath() const
    {
        return root_.path() + u'/' + QString::fromUtf16(GetParam().readable) + u"/001.JPG"_qs;
    }

    void PutBlocks() const
    {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(Blocks().save(&buffer, "PNG"));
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
    EXPECT_EQ(missing.title, u"file\uFFFDname"_qs);
    EXPECT_EQ(missing.text, u"ファイル "_qs + ReadablePicturePath() + u" は開けません。 "_qs +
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

// The copy's side: one press of the real main window, as main() makes it.
int PressAndReport()
{
    Application.Initialize();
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
    if (argc == 2 && std::string_view(argv[1]) == "--press")
        return PressAndReport();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
