// SPDX-License-Identifier: MIT

// The built program on a real X server with a real window manager, driven
// with the mouse and keys and checked by what the screen shows.
#include "Program.h"
#include "TitleBar.h"
#include "support/Fixtures.h"
#include "support/Printers.h"
#include "support/Reference.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <tuple>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

constexpr QPoint kButtonCentre = Program::kButtonCentre;
constexpr QRect kButton = Program::kButton;
constexpr QRect kImageArea = Program::kImageArea;

// What every check on a desktop needs: a folder for the program's copy,
// starting it, and a screenshot when a check fails.
class DesktopTest : public testing::Test
{
protected:
    // The desktop of this test; none when it could not be started.
    virtual Desktop *TheDesktop() = 0;

    void SetUp() override { folder_ = folders_.path() + u"/run"_s; }

    void TearDown() override
    {
        Desktop *desktop = TheDesktop();
        if (!HasFailure() || !desktop)
            return;
        const QString dir = QStringLiteral(OVERLAY_SCREENSHOTS);
        QDir().mkpath(dir);
        const auto *test = testing::UnitTest::GetInstance()->current_test_info();
        const QString path =
            dir + u'/' + QString::fromLatin1(test->name()).replace(u'/', u'_') + u".png"_s;
        desktop->Screenshot().save(path);
        std::printf("screenshot of the failed check: %s\n%s\n", qPrintable(path),
                    qPrintable(desktop->WindowManagerReport()));
    }

    Desktop &Screen()
    {
        Desktop *desktop = TheDesktop();
        if (!desktop)
            throw std::runtime_error("the desktop did not start");
        return *desktop;
    }

    void Start(const QStringList &environment = {}, double scale = 1)
    {
        program_ =
            std::make_unique<Program>(Screen(), CopyOfTheProgram(folder_), environment, scale);
    }

    void PutPicture(const QImage &picture)
    {
        QDir().mkpath(folder_);
        QFile::remove(Picture());
        ASSERT_TRUE(picture.save(Picture(), "PNG"));
    }
    QString Picture() const { return folder_ + u"/001.JPG"_s; }

    static void ExpectComposition(const QImage &area, const QImage &picture, int scale = 1)
    {
        ASSERT_EQ(area.size(), kImageArea.size() * scale);
        const reference::Deviation d = reference::Compare(area, picture);
        EXPECT_LE(d.flat, 2);
        EXPECT_LE(d.other, 8);
    }

    QTemporaryDir folders_;
    QString folder_;
    std::unique_ptr<Program> program_;
};

// What does not depend on the window manager, on metacity.
class EndToEnd : public DesktopTest
{
protected:
    static void SetUpTestSuite() { desktop_ = std::make_unique<Desktop>(QSize(1280, 1024)); }
    static void TearDownTestSuite() { desktop_.reset(); }
    Desktop *TheDesktop() override { return desktop_.get(); }

    static inline std::unique_ptr<Desktop> desktop_;
};

// The window as each window manager frames, places and closes it, each on a
// desktop of its own, started for the first test that needs it.
constexpr WindowManager kWindowManagers[] = {WindowManager::Metacity, WindowManager::Mutter,
                                             WindowManager::KWin,     WindowManager::Xfwm4,
                                             WindowManager::IceWM,    WindowManager::Openbox};

template <class Parameter>
class WindowManagerTest : public DesktopTest, public testing::WithParamInterface<Parameter>
{
protected:
    static WindowManager Manager()
    {
        const Parameter &parameter = testing::WithParamInterface<Parameter>::GetParam();
        if constexpr (std::is_same_v<Parameter, WindowManager>)
            return parameter;
        else
            return std::get<WindowManager>(parameter);
    }

    void SetUp() override
    {
        DesktopTest::SetUp();
        std::unique_ptr<Desktop> &desktop = desktops_[Manager()];
        if (!desktop)
            desktop = std::make_unique<Desktop>(QSize(1280, 1024), Manager());
    }
    static void TearDownTestSuite() { desktops_.clear(); }
    Desktop *TheDesktop() override
    {
        const auto found = desktops_.find(Manager());
        return found == desktops_.end() ? nullptr : found->second.get();
    }

    static inline std::map<WindowManager, std::unique_ptr<Desktop>> desktops_;
};

using OnEachWindowManager = WindowManagerTest<WindowManager>;

TEST_P(OnEachWindowManager, FrameIsCentredOnTheScreen)
{
    Start();
    const QRect outer = program_->Outer();
    EXPECT_GT(program_->Frame().top(), 0) << "the window manager put no frame around it";
    // Within a pixel: a frame of odd size has no whole-pixel centre.
    EXPECT_NEAR(outer.left(), (1280 - outer.width()) / 2.0, 1.0);
    EXPECT_NEAR(outer.top(), (1024 - outer.height()) / 2.0, 1.0);
}

TEST_P(OnEachWindowManager, ClientAreaShowsTheButtonAndAnEmptyImageArea)
{
    Start();
    ASSERT_EQ(program_->Client().size(), QSize(354, 288));
    const QImage client = program_->ClientPixels();
    const QRgb background = client.pixel(2, 2);

    // Everything above the image area but the button is background.
    QRect drawn;
    for (int y = 0; y < kImageArea.top(); ++y)
        for (int x = 0; x < client.width(); ++x)
            if (client.pixel(x, y) != background)
                drawn |= QRect(x, y, 1, 1);
    EXPECT_EQ(drawn, kButton);

    // Its label: dark text inside the button's face.
    int dark = 0;
    for (int y = kButton.top() + 4; y < kButton.bottom() - 3; ++y)
        for (int x = kButton.left() + 4; x < kButton.right() - 3; ++x)
            dark += qGray(client.pixel(x, y)) < 100;
    EXPECT_GT(dark, 20);

    EXPECT_TRUE(AllOf(client, QRect(0, kImageArea.top(), 354, 288 - kImageArea.top()), background));
}

// KWin and Openbox offer minimise and maximise to every normal window
// whatever its Motif hints say: their policy, not the window's. mutter 48's
// GTK frames draw both whatever the hints say, and the hints allow them
// there, so that they work.
TEST_P(OnEachWindowManager, FrameOffersCloseAndResizeButNoMinimiseOrMaximise)
{
    Start();
    const QString actions =
        Screen().Tool(u"xprop"_s, {u"-id"_s, program_->Window(), u"_NET_WM_ALLOWED_ACTIONS"_s});
    // Asked for in the window's own hints, whatever Qt writes: move, resize
    // and close; a border, resize handles, a title bar and its menu.
    const QString hints =
        Screen().Tool(u"xprop"_s, {u"-id"_s, program_->Window(), u"_MOTIF_WM_HINTS"_s});
    EXPECT_TRUE(hints.contains(ExpectedMotifHints(Screen(), program_->Window())))
        << hints.toStdString();
    const bool offeredAnyway = GetParam() == WindowManager::KWin ||
                               GetParam() == WindowManager::Openbox ||
                               InMutterFrames(Screen(), program_->Window());
    EXPECT_TRUE(actions.contains(u"_NET_WM_ACTION_CLOSE"_s)) << actions.toStdString();
    EXPECT_TRUE(actions.contains(u"_NET_WM_ACTION_RESIZE"_s)) << actions.toStdString();
    EXPECT_EQ(actions.contains(u"_NET_WM_ACTION_MINIMIZE"_s), offeredAnyway)
        << actions.toStdString();
    EXPECT_EQ(actions.contains(u"_NET_WM_ACTION_MAXIMIZE"_s), offeredAnyway)
        << actions.toStdString();
}

TEST_P(OnEachWindowManager, APressComposesThePictureIntoTheImageArea)
{
    PutPicture(Blocks());
    Start();
    const QImage before = program_->ImageArea();
    program_->ClickClient(kButtonCentre);
    // On a busy machine mutter at times drops the first click on a window it
    // has just mapped and focused, as a person's would be: click once more.
    if (!WaitUntil([&] { return program_->ImageArea() != before; }, 3s))
        program_->ClickClient(kButtonCentre);
    ExpectComposition(program_->ImageAreaAfterChange(before), Blocks());
}

INSTANTIATE_TEST_SUITE_P(, OnEachWindowManager, testing::ValuesIn(kWindowManagers),
                         [](const auto &info) { return NameOf(info.param); });

using ClosingOnEachWindowManager = WindowManagerTest<std::tuple<WindowManager, bool>>;

TEST_P(ClosingOnEachWindowManager, EndsTheProgramWithCodeZero)
{
    Start();
    // Some take a moment after showing a window before its close box or
    // their shortcut reaches it (mutter 48's frames are drawn by a client
    // of their own, KWin 6's shortcuts go through a daemon of their own):
    // press again until one does.
    const bool closeBox = std::get<bool>(GetParam());
    int code = -1;
    for (int press = 0; press < 5 && code == -1; ++press) {
        if (closeBox) {
            // The close box is the square at the right end of the title bar.
            const QRect outer = program_->Outer();
            const int title = program_->Frame().top();
            program_->ClickScreen(QPoint(outer.right() - title / 2, outer.top() + title / 2));
        } else {
            program_->Key(u"alt+F4"_s);
        }
        code = program_->WaitForExit(2s);
    }
    EXPECT_EQ(code, 0) << program_->ErrorOutput().toStdString();
}

INSTANTIATE_TEST_SUITE_P(, ClosingOnEachWindowManager,
                         testing::Combine(testing::ValuesIn(kWindowManagers), testing::Bool()),
                         [](const auto &info) {
                             return NameOf(std::get<WindowManager>(info.param)) +
                                    std::string(std::get<bool>(info.param)
                                                    ? "_close_box"
                                                    : "_window_manager_close");
                         });

// The title bars of GNOME's window manager, under a layout that asks for
// every button, handed on to GTK by GNOME's settings daemon as in a GNOME
// session, or without that daemon GTK's own, which asks for all three too.
// mutter 48 draws them in a GTK client of its own, mutter 43 itself.
class GnomeTitleBar : public DesktopTest, public testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        auto &[desktop, layout] = desktops_[GetParam()];
        if (!desktop) {
            desktop = std::make_unique<Desktop>(QSize(1280, 1024), WindowManager::Mutter);
            layout = !GetParam() ||
                     desktop->UseGnomeTitleBarLayout(QString::fromUtf16(kEveryTitleBarButton));
        }
        if (!layout)
            GTEST_SKIP() << "GNOME's settings daemon is not installed";
    }
    static void TearDownTestSuite() { desktops_.clear(); }
    Desktop *TheDesktop() override { return desktops_[GetParam()].first.get(); }

    static inline std::map<bool, std::pair<std::unique_ptr<Desktop>, bool>> desktops_;
};

TEST_P(GnomeTitleBar, EveryButtonOfTheWindowAndTheErrorBoxDoesSomething)
{
    ExpectEveryTitleBarButtonToWork(Screen(), CopyOfTheProgram(folder_),
                                    GetParam() ? u"mutter-gnome-layout"_s : u"mutter-gtk-layout"_s);
}

INSTANTIATE_TEST_SUITE_P(, GnomeTitleBar, testing::Bool(), [](const auto &info) {
    return info.param ? "settings_daemon" : "gtk_default";
});

// Without a session bus Qt's accessibility bridge starts one through the X
// server (dbus-launch) as the window is first shown; it must not wait for
// the X server while the program holds it.
TEST_F(EndToEnd, WithoutASessionBusTheWindowOpensCentred)
{
    // The desktop's bus lies in XDG_RUNTIME_DIR, where it would be found too.
    Start({u"DBUS_SESSION_BUS_ADDRESS"_s, u"XDG_RUNTIME_DIR"_s});
    const QRect outer = program_->Outer();
    EXPECT_NEAR(outer.left(), (1280 - outer.width()) / 2.0, 1.0);
    EXPECT_NEAR(outer.top(), (1024 - outer.height()) / 2.0, 1.0);
}

TEST(EndToEndSmallScreen, WindowLargerThanTheScreenSitsAtItsTopLeftCorner)
{
    const Desktop small(QSize(320, 240));
    QTemporaryDir folder;
    const Program program(small, CopyOfTheProgram(folder.path()));
    EXPECT_EQ(program.Outer().topLeft(), QPoint(0, 0));
}

TEST_F(EndToEnd, ResizingLeavesTheControlsAndShowsNoScrollBar)
{
    Start();
    const QImage before = program_->ClientPixels();
    const QRgb background = before.pixel(2, 2);
    for (const QSize size : {QSize(100, 60), QSize(900, 700)}) {
        Screen().Tool(u"xdotool"_s,
                      {u"windowsize"_s, program_->Window(), QString::number(size.width()),
                       QString::number(size.height())});
        ASSERT_TRUE(WaitUntil([&] { return program_->Client().size() == size; }))
            << "not resized to " << size.width() << " x " << size.height();
        QImage after;
        WaitUntil([&] {
            after = program_->ClientPixels();
            return after.pixel(size.width() - 1, size.height() - 1) == background;
        });
        // What is still visible of the controls is where it was.
        const QRect visible = QRect(QPoint(0, 0), size) & QRect(0, 0, 354, 288);
        EXPECT_EQ(after.copy(visible), before.copy(visible)) << "at " << size.width();
        // The rest is plain background: no scroll bar anywhere.
        if (size.width() > 354) {
            EXPECT_TRUE(AllOf(after, QRect(354, 0, size.width() - 354, size.height()), background));
            EXPECT_TRUE(AllOf(after, QRect(0, 288, 354, size.height() - 288), background));
        }
    }
}

struct Folder
{
    const char *what;
    const char *bytes; // the folder's name, not always UTF-8
    friend void PrintTo(const Folder &c, std::ostream *os) { *os << c.what; }
};

class EndToEndFolder : public EndToEnd, public testing::WithParamInterface<Folder>
{
protected:
    // Qt's removal goes by QString and would leave a name that is not UTF-8.
    void TearDown() override
    {
        EndToEnd::TearDown();
        std::filesystem::remove_all(std::filesystem::path(folders_.path().toStdString()) /
                                    GetParam().bytes);
    }
};

TEST_P(EndToEndFolder, AClickComposesThePictureIntoTheImageArea)
{
    // Made by its bytes; the test reaches it through a link of a plain name,
    // while the program sees its real path.
    const std::filesystem::path real =
        std::filesystem::path(folders_.path().toStdString()) / GetParam().bytes;
    std::filesystem::create_directory(real);
    folder_ = folders_.filePath(u"link"_s);
    std::filesystem::create_directory_symlink(real, folder_.toStdString());
    PutPicture(Blocks());
    Start();
    const QImage before = program_->ImageArea();
    program_->ClickClient(kButtonCentre);
    ExpectComposition(program_->ImageAreaAfterChange(before), Blocks());
    // Nothing outside the image area changed.
    const QImage client = program_->ClientPixels();
    const QRgb background = client.pixel(2, 2);
    EXPECT_TRUE(AllOf(client, QRect(0, kImageArea.bottom() + 1, 354, 288 - kImageArea.bottom() - 1),
                      background));
    EXPECT_TRUE(AllOf(client, QRect(kImageArea.right() + 1, kImageArea.top(), 6, 238), background));
}

INSTANTIATE_TEST_SUITE_P(, EndToEndFolder,
                         testing::Values(Folder{"plain", "plain"},
                                         Folder{"spaces_and_japanese",
                                                "with spaces and 日本語の名前"},
                                         Folder{"latin1", "caf\xe9"}),
                         [](const auto &info) { return std::string(info.param.what); });

// On a display that Qt scales twice over, the window is twice as large and
// the image area's pixels are the display's own, composed at 680 x 476.
TEST_F(EndToEnd, AtScaleTwoTheWindowDoublesAndComposesInDevicePixels)
{
    PutPicture(Blocks());
    Start({}, 2);
    ASSERT_EQ(program_->Client().size(), QSize(708, 576));
    // Centred as at scale 1, within the device pixel that a position in
    // units of two pixels may leave.
    const QRect outer = program_->Outer();
    EXPECT_LE(std::abs(outer.left() - (1280 - outer.width()) / 2), 1) << outer.left();
    EXPECT_LE(std::abs(outer.top() - (1024 - outer.height()) / 2), 1) << outer.top();

    const QImage before = program_->ImageArea();
    program_->ClickClient(kButtonCentre);
    ExpectComposition(program_->ImageAreaAfterChange(before), Blocks(), 2);
}

class EndToEndScaled : public EndToEnd, public testing::WithParamInterface<double>
{};

// Black and white rows, one a row of the area at 1x: an area drawn a row too
// tall, or shown a row short, differs from the model everywhere below its
// top.
QImage Rows()
{
    QImage rows(16, 238, QImage::Format_RGB32);
    for (int y = 0; y < rows.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(rows.scanLine(y));
        std::fill(line, line + rows.width(), y % 2 ? 0xffffffffu : 0xff000000u);
    }
    return rows;
}

// On a display that Qt scales by each factor, the client area is the form's
// size in the screen's pixels, rounded, and each pixel of the image area's,
// to its last row and column, shows the composition drawn in them.
TEST_P(EndToEndScaled, ClientAreaHasItsFullSizeAndTheWholeImageAreaShowsTheComposition)
{
    const double scale = GetParam();
    PutPicture(Rows());
    Start({}, scale);
    EXPECT_EQ(program_->Client().size(), QSize(qRound(354 * scale), qRound(288 * scale)));

    const QImage before = program_->ImageArea();
    program_->ClickClient(kButtonCentre);
    const QImage area = program_->ImageAreaAfterChange(before);
    ASSERT_EQ(area.size(), program_->OnScreen(kImageArea).size());
    // The half-size drawing starts at the pixel edge at or after the area's
    // centre and runs to the area's last row and column.
    const auto next = [scale](int unit) { return int(std::ceil(unit * scale - 1e-6)); };
    const QRect overlay(QPoint(next(170), next(119)), QPoint(area.width() - 1, area.height() - 1));
    const reference::Deviation d = reference::Compare(area, Rows(), overlay);
    EXPECT_LE(d.other, 8);
}

INSTANTIATE_TEST_SUITE_P(, EndToEndScaled,
                         testing::Values(1.0, 1.2, 1.25, 1.3, 1.4, 1.5, 1.75, 2.0, 2.25),
                         [](const auto &info) {
                             return "scale_" +
                                    QString::number(info.param).replace(u'.', u'_').toStdString();
                         });

class EndToEndScale : public EndToEnd, public testing::WithParamInterface<int>
{};

// The README's screenshots, made from the picture the build bundles.
TEST_P(EndToEndScale, ComposesTheBundledPhoto)
{
    const int scale = GetParam();
    const QImage photo(QStringLiteral(OVERLAY_BUNDLED_PICTURE));
    ASSERT_FALSE(photo.isNull());
    QDir().mkpath(folder_);
    ASSERT_TRUE(QFile::copy(QStringLiteral(OVERLAY_BUNDLED_PICTURE), Picture()));
    Start({}, scale);
    const QImage before = program_->ImageArea();
    program_->ClickClient(kButtonCentre);
    const QImage area = program_->ImageAreaAfterChange(before);
    ASSERT_EQ(area.size(), kImageArea.size() * scale);
    const reference::Deviation d =
        reference::Compare(area, photo.convertToFormat(QImage::Format_RGB32));
    EXPECT_LE(d.other, 8);
    const QString dir = QStringLiteral(OVERLAY_SCREENSHOTS);
    QDir().mkpath(dir);
    const QString name =
        scale == 1 ? u"window-after-click.png"_s : u"window-after-click-%1x.png"_s.arg(scale);
    Screen().Screenshot().copy(program_->Outer()).save(dir + u'/' + name);
}

INSTANTIATE_TEST_SUITE_P(, EndToEndScale, testing::Values(1, 2),
                         [](const auto &info) { return "scale_" + std::to_string(info.param); });

TEST_F(EndToEnd, SpaceAndEnterClickTheFocusedButton)
{
    PutPicture(Blocks());
    Start();
    QImage before = program_->ImageArea();
    program_->Key(u"space"_s);
    ExpectComposition(program_->ImageAreaAfterChange(before), Blocks());

    const QImage other = Blocks().mirrored(true, true);
    PutPicture(other);
    before = program_->ImageArea();
    program_->Key(u"Return"_s);
    ExpectComposition(program_->ImageAreaAfterChange(before), other);
}

TEST_F(EndToEnd, AMissingPictureIsReportedInAModalBoxAndTheWindowGoesOn)
{
    Start();
    program_->ClickClient(kButtonCentre);
    QStringList boxes;
    ASSERT_TRUE(WaitUntil([&] {
        return !(boxes = program_->WindowsTitled(u"overlay"_s)).isEmpty();
    })) << "no error box";
    ASSERT_EQ(boxes.size(), 1);
    const QString box = boxes.front();
    const QString properties =
        Screen().Tool(u"xprop"_s, {u"-id"_s, box, u"WM_TRANSIENT_FOR"_s, u"_NET_WM_STATE"_s});
    EXPECT_TRUE(properties.contains(u"_NET_WM_STATE_MODAL"_s)) << properties.toStdString();
    const auto owner = QRegularExpression(u"window id # (0x[0-9a-f]+)"_s).match(properties);
    ASSERT_TRUE(owner.hasMatch()) << properties.toStdString();
    EXPECT_EQ(owner.captured(1).toUInt(nullptr, 16), program_->Window().toUInt());

    // Kept for a look at its Japanese text.
    const QString dir = QStringLiteral(OVERLAY_SCREENSHOTS);
    QDir().mkpath(dir);
    Screen().Screenshot().save(dir + u"/error-box.png"_s);

    program_->Key(u"Return"_s, box);
    ASSERT_TRUE(WaitUntil([&] { return program_->WindowsTitled(u"overlay"_s).isEmpty(); }))
        << "Enter did not close the box";
    QImage area;
    EXPECT_TRUE(WaitUntil([&] {
        area = program_->ImageArea();
        return AllOf(area, area.rect(), qRgb(255, 255, 255));
    })) << "the image area is not white";

    PutPicture(Blocks());
    program_->ClickClient(kButtonCentre);
    ExpectComposition(program_->ImageAreaAfterChange(area), Blocks());
}

TEST_F(EndToEnd, WithoutTheDrawingLibraryAClickChangesNothing)
{
    PutPicture(Blocks());
    Start({u"LD_PRELOAD="_s + QStringLiteral(OVERLAY_REFUSE_CAIRO)});
    const QImage before = program_->ClientPixels();
    program_->ClickClient(kButtonCentre);
    // Nothing is to happen, so there is no event to wait for: watch a while.
    const bool changed = WaitUntil(
        [&] {
            return program_->ClientPixels() != before ||
                   !program_->WindowsTitled(u"overlay"_s).isEmpty();
        },
        1500ms);
    EXPECT_FALSE(changed);
}

// A display number that no X server on this machine listens on.
QString DeadDisplay()
{
    int number = 65000;
    while (QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(number)) ||
           QFile::exists(u"/tmp/.X%1-lock"_s.arg(number)))
        --number;
    return u':' + QString::number(number);
}

struct NoDisplay
{
    const char *name;
    QStringList environment; // on top of one with no display at all
    QString reason;
    friend void PrintTo(const NoDisplay &c, std::ostream *out) { *out << c.name; }
};

class EndToEndNoDisplay : public testing::TestWithParam<NoDisplay>
{};

// Qt's platform plugins would abort() and leave a core dump. The runtime
// folder is empty, so that no Wayland compositor of this machine answers.
TEST_P(EndToEndNoDisplay, SaysSoInOneLineAndFails)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        environment.remove(name);
    const QTemporaryDir runtime;
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    // A screen that a running X server lacks needs a running X server.
    std::unique_ptr<Desktop> server;
    QString reason = GetParam().reason;
    for (QString variable : GetParam().environment) {
        if (variable.contains(u"{server}"_s)) {
            server = std::make_unique<Desktop>(QSize(640, 480), WindowManager::None);
            const QString display = server->Environment().value(u"DISPLAY"_s);
            variable.replace(u"{server}"_s, display);
            reason.replace(u"{server}"_s, display);
        }
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    }
    const auto program = StartChild(QStringLiteral(OVERLAY_EXECUTABLE), {}, environment);
    ASSERT_TRUE(program->waitForFinished(10000));
    const QString error = QString::fromLocal8Bit(program->readAllStandardError());
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << error.toStdString();
    EXPECT_EQ(program->exitCode(), 1);
    EXPECT_EQ(error, u"overlay: cannot open a window: "_s + reason + u'\n');
}

INSTANTIATE_TEST_SUITE_P(
    , EndToEndNoDisplay,
    testing::Values(NoDisplay{"unset", {}, u"no display (DISPLAY and WAYLAND_DISPLAY are unset)"_s},
                    NoDisplay{"no_server",
                              {u"DISPLAY="_s + DeadDisplay()},
                              u"cannot connect to the X server at DISPLAY="_s + DeadDisplay()},
                    NoDisplay{"no_such_screen",
                              {u"DISPLAY={server}.1"_s},
                              u"the X server at DISPLAY={server}.1 has no screen 1"_s},
                    // X11 asked for by hand: a Wayland compositor does not help.
                    NoDisplay{"x11_chosen",
                              {u"QT_QPA_PLATFORM=xcb"_s, u"WAYLAND_DISPLAY=wayland-0"_s},
                              u"no display (DISPLAY is unset)"_s},
                    NoDisplay{"no_compositor",
                              {u"WAYLAND_DISPLAY=wayland-9"_s},
                              u"no display (DISPLAY is unset), and cannot connect to the Wayland "
                              u"compositor at WAYLAND_DISPLAY=wayland-9"_s},
                    NoDisplay{"no_server_nor_compositor",
                              {u"DISPLAY="_s + DeadDisplay(), u"WAYLAND_DISPLAY=wayland-9"_s},
                              u"cannot connect to the X server at DISPLAY="_s + DeadDisplay() +
                                  u", and cannot connect to the Wayland compositor at "
                                  u"WAYLAND_DISPLAY=wayland-9"_s},
                    NoDisplay{"wayland_chosen",
                              {u"QT_QPA_PLATFORM=wayland"_s},
                              u"cannot connect to the Wayland compositor at wayland-0"_s},
                    NoDisplay{
                        "wayland_then_x11_chosen",
                        {u"QT_QPA_PLATFORM=wayland;xcb"_s},
                        u"cannot connect to the Wayland compositor at wayland-0, and no display "
                        u"(DISPLAY is unset)"_s}),
    [](const auto &info) { return info.param.name; });

// The error boxes' text is Japanese: without a font that has its glyphs,
// they would show empty squares, and the screenshots would prove nothing.
bool JapaneseFontInstalled()
{
    QProcess list;
    list.start(u"fc-list"_s, {u":lang=ja"_s, u"family"_s});
    return list.waitForFinished() && !list.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    if (!JapaneseFontInstalled()) {
        std::fprintf(stderr,
                     "e2e_tests: no font with Japanese glyphs is installed; "
                     "install fonts-ipafont-gothic (scripts/install-dependencies --tests)\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
