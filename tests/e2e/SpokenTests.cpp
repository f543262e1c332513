// SPDX-License-Identifier: MIT

// What a real Orca says of the built program, as a blind user hears it:
// its speech is read from the file that speech-dispatcher's output module
// writes instead of sounding it. Orca starts before the program, or after
// it as a user starts a screen reader on a running desktop.
#include "Program.h"
#include "ScreenReaderVoice.h"
#include "support/Fixtures.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// What Orca 43 and Orca 48 say alike: Orca 48 ends fewer utterances with a
// full stop and names the frame only when it is first met, and AT-SPI 2.50
// names the push button's role "button".
const QString kFrame = u"Form1( frame)?\\.?"_s;
const QString kButton = u"Button1 (push )?button\\."_s;

enum class OrcaStarts
{
    BeforeTheProgram,
    AfterTheProgram
};

class Spoken : public testing::TestWithParam<OrcaStarts>
{
protected:
    void SetUp() override
    {
        if (ScreenReaderVoice::AnotherRuns())
            GTEST_SKIP() << "another Orca runs for this user, and Orca runs once per user";
        desktop_ = std::make_unique<Desktop>(QSize(1280, 1024));
        ASSERT_TRUE(Blocks().save(folder_.filePath(u"001.JPG"_s), "PNG"));
        if (GetParam() == OrcaStarts::BeforeTheProgram)
            orca_ = std::make_unique<ScreenReaderVoice>(*desktop_);
        program_ = std::make_unique<Program>(*desktop_, CopyOfTheProgram(folder_.path()));
        if (GetParam() == OrcaStarts::AfterTheProgram)
            orca_ = std::make_unique<ScreenReaderVoice>(*desktop_);
    }

    // Types keys into a window, by default the main one; the number of
    // utterances heard before them.
    qsizetype Key(const QStringList &keys, const QString &window = {}) const
    {
        const qsizetype before = orca_->Heard().size();
        desktop_->Tool(u"xdotool"_s, QStringList{u"windowactivate"_s, u"--sync"_s,
                                                 window.isEmpty() ? program_->Window() : window,
                                                 u"key"_s, u"--clearmodifiers"_s} +
                                         keys);
        return before;
    }
    // Orca's flat review read from the top, and left: keypad plus pressed
    // twice, then keypad minus.
    qsizetype ReviewTheWindow() const
    {
        const qsizetype before = Key({u"KP_Add"_s, u"KP_Add"_s});
        EXPECT_TRUE(orca_->WaitToHear({u"Button1"_s}, before)) << Said(before);
        Key({u"KP_Subtract"_s});
        EXPECT_TRUE(orca_->WaitToHear({u"Leaving flat review\\."_s}, before)) << Said(before);
        return before;
    }
    // A notification heard after the first `from` utterances: Orca 43
    // says its role and text in one utterance, Orca 48 in two.
    bool HearNotification(const QString &text, qsizetype from) const
    {
        return orca_->WaitToHear({u"notification.*"_s}, from) &&
               orca_->WaitToHear(
                   {u"(notification )?"_s + QRegularExpression::escape(text) + u"\\.?"_s}, from);
    }
    std::string Said(qsizetype from) const
    {
        return orca_->Heard().mid(from).join(u" | "_s).toStdString();
    }

    std::unique_ptr<Desktop> desktop_;
    QTemporaryDir folder_;
    std::unique_ptr<ScreenReaderVoice> orca_;
    std::unique_ptr<Program> program_;
};

// Orca speaks what a press did without the user moving anything, and the
// picture's state is in its flat review, before the first press and after
// each. A failed press is said, and the error box is read, and once it is
// closed the window and its button again.
TEST_P(Spoken, APressIsSaidAndThePictureReviewed)
{
    ASSERT_TRUE(orca_->WaitToHear({kFrame, kButton}, 0, 20s)) << Said(0);
    qsizetype from = ReviewTheWindow();
    EXPECT_TRUE(orca_->WaitToHear({u"Button1"_s, u"Picture Empty"_s}, from)) << Said(from);

    from = Key({u"space"_s});
    EXPECT_TRUE(HearNotification(u"Composed from 001.JPG"_s, from)) << Said(from);
    from = ReviewTheWindow();
    EXPECT_TRUE(orca_->WaitToHear({u"Button1"_s, u"Picture Composed from 001\\.JPG"_s}, from))
        << Said(from);

    const QString path = folder_.filePath(u"001.JPG"_s);
    ASSERT_TRUE(QFile::remove(path));
    from = Key({u"space"_s});
    EXPECT_TRUE(
        orca_->WaitToHear({u"alert overlay\\.?"_s,
                           QRegularExpression::escape(
                               u"ファイル %1 は開けません。 No such file or directory"_s.arg(path)),
                           u"OK (push )?button\\."_s},
                          from))
        << Said(from);
    // Orca 43 says it before the box, Orca 48 after.
    EXPECT_TRUE(HearNotification(u"Composing failed"_s, from)) << Said(from);
    QStringList box;
    ASSERT_TRUE(
        WaitUntil([&] { return (box = program_->WindowsTitled(u"overlay"_s)).size() == 1; }));
    from = Key({u"Return"_s}, box.front());
    EXPECT_TRUE(orca_->WaitToHear({kFrame, kButton}, from)) << Said(from);
    from = ReviewTheWindow();
    EXPECT_TRUE(orca_->WaitToHear({u"Button1"_s, u"Picture Composing failed"_s}, from))
        << Said(from);
}

INSTANTIATE_TEST_SUITE_P(Orca, Spoken,
                         testing::Values(OrcaStarts::BeforeTheProgram, OrcaStarts::AfterTheProgram),
                         [](const testing::TestParamInfo<OrcaStarts> &info) {
                             return info.param == OrcaStarts::BeforeTheProgram
                                        ? "StartedBeforeTheProgram"
                                        : "StartedAfterTheProgram";
                         });

} // namespace
