// SPDX-License-Identifier: MIT

// The built program as a screen reader meets it: through AT-SPI, on the
// accessibility bus that the desktop's session bus starts once a screen
// reader asks for it, after the program has started.
#include "Program.h"
#include "support/Fixtures.h"
#include "support/Reference.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class ScreenReader : public testing::Test
{
protected:
    static void SetUpTestSuite() { desktop_ = std::make_unique<Desktop>(QSize(1280, 1024)); }
    static void TearDownTestSuite() { desktop_.reset(); }

    void Start()
    {
        program_ = std::make_unique<Program>(*desktop_, CopyOfTheProgram(folder_.path()));
    }

    // The accessibility client run once: whether it succeeded, and what it
    // printed. It fails while the program is not on the bus.
    bool Client(const QStringList &arguments, QString *output = nullptr) const
    {
        QProcess client;
        client.setProcessEnvironment(desktop_->Environment());
        client.start(QStringLiteral(OVERLAY_ACCESSIBILITY_CLIENT), arguments);
        const bool ran = client.waitForFinished(20000) &&
                         client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
        if (output)
            *output = QString::fromUtf8(client.readAllStandardOutput());
        return ran;
    }
    QString Tree() const
    {
        QString tree;
        Client({u"tree"_s, QString::number(program_->Pid())}, &tree);
        return tree;
    }
    bool Press(const QString &name) const
    {
        return Client({u"press"_s, QString::number(program_->Pid()), name});
    }

    // A screen reader starting says so on the session bus, which starts
    // the accessibility bus if nothing has yet.
    void ScreenReaderStarts() const
    {
        desktop_->Tool(u"dbus-send"_s,
                       {u"--session"_s, u"--print-reply"_s, u"--dest=org.a11y.Bus"_s,
                        u"/org/a11y/bus"_s, u"org.freedesktop.DBus.Properties.Set"_s,
                        u"string:org.a11y.Status"_s, u"string:IsEnabled"_s,
                        u"variant:boolean:true"_s});
    }

    void PutPicture(const QImage &picture) const
    {
        const QString path = folder_.filePath(u"001.JPG"_s);
        QFile::remove(path);
        ASSERT_TRUE(picture.save(path, "PNG"));
    }

    static inline std::unique_ptr<Desktop> desktop_;
    QTemporaryDir folder_;
    std::unique_ptr<Program> program_;
};

TEST_F(ScreenReader, StartedAfterTheProgramFindsAFrameAButtonAndAnImage)
{
    Start();
    ScreenReaderStarts();
    QString tree;
    ASSERT_TRUE(WaitUntil([&] { return !(tree = Tree()).isEmpty(); }, 20s))
        << "the program never appeared on the accessibility bus";
    // depth, role, name, description
    EXPECT_TRUE(tree.contains(u"1\tframe\tForm1\t\n"_s)) << tree.toStdString();
    // The push button's role, named "button" from AT-SPI 2.50 on (Debian 13).
    EXPECT_TRUE(tree.contains(
        QRegularExpression(u"^2\t(push )?button\tButton1\tComposes 001.JPG in the picture$"_s,
                           QRegularExpression::MultilineOption)))
        << tree.toStdString();
    EXPECT_TRUE(tree.contains(u"2\timage\tPicture\tEmpty\n"_s)) << tree.toStdString();
    // The picture's notice, which says the same as it changes.
    EXPECT_TRUE(tree.contains(u"2\timage\tPicture\tEmpty\n3\tnotification\tEmpty\t\n"_s))
        << tree.toStdString();
    EXPECT_FALSE(tree.contains(u"filler"_s)) << tree.toStdString();
}

// Pressed through its action, as a screen reader presses it: the picture is
// composed, its description changes with an event, the error box of a
// failed press tells its text's languages, and behind it no further press
// starts.
TEST_F(ScreenReader, APressThroughTheActionComposesAndIsTold)
{
    PutPicture(Blocks());
    Start();
    ScreenReaderStarts();
    ASSERT_TRUE(WaitUntil([&] { return !Tree().isEmpty(); }, 20s));
    const auto watcher =
        StartChild(QStringLiteral(OVERLAY_ACCESSIBILITY_CLIENT),
                   {u"watch"_s, QString::number(program_->Pid())}, desktop_->Environment());
    QString told;
    const auto toldSoFar = [&] {
        watcher->waitForReadyRead(20);
        told += QString::fromUtf8(watcher->readAllStandardOutput());
        return told;
    };
    ASSERT_TRUE(WaitUntil([&] { return toldSoFar().contains(u"watching\n"_s); }));

    const QImage before = program_->ImageArea();
    ASSERT_TRUE(Press(u"Button1"_s));
    const QImage area = program_->ImageAreaAfterChange(before);
    ASSERT_EQ(area.size(), Program::kImageArea.size());
    const reference::Deviation d = reference::Compare(area, Blocks());
    EXPECT_LE(d.flat, 2);
    EXPECT_LE(d.other, 8);
    EXPECT_TRUE(WaitUntil([&] {
        return toldSoFar().contains(u"Picture\tComposed from 001.JPG\n"_s);
    })) << told.toStdString();

    QFile::remove(folder_.filePath(u"001.JPG"_s));
    ASSERT_TRUE(Press(u"Button1"_s));
    EXPECT_TRUE(WaitUntil([&] { return toldSoFar().contains(u"Picture\tComposing failed\n"_s); }))
        << told.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return program_->WindowsTitled(u"overlay"_s).size() == 1; }));
    // The box's text says which of its runs are Japanese, and the path is
    // none of them.
    QString languages;
    EXPECT_TRUE(Client({u"languages"_s, QString::number(program_->Pid())}, &languages));
    EXPECT_TRUE(languages.contains(
        u"label\nファイル\tja\n %1 \t\nは開けません。\tja\n"_s.arg(folder_.filePath(u"001.JPG"_s))))
        << languages.toStdString();
    // The button is still pressable through its action while the box is up.
    Press(u"Button1"_s);
    EXPECT_FALSE(
        WaitUntil([&] { return program_->WindowsTitled(u"overlay"_s).size() > 1; }, 1500ms))
        << "a second press started behind the modal box";
    program_->Key(u"Return"_s, program_->WindowsTitled(u"overlay"_s).value(0));
    EXPECT_TRUE(WaitUntil([&] { return program_->WindowsTitled(u"overlay"_s).isEmpty(); }));
}

} // namespace
