// SPDX-License-Identifier: MIT

// The program in the Wayland sessions that GNOME and Plasma start by
// default, headless, with Qt's Wayland plugin installed: it opens on
// XWayland, where its window is placed and its hints are read.
#include "Program.h"
#include "TitleBar.h"
#include "support/Fixtures.h"
#include "support/Reference.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr QSize kScreen(1280, 1024);

class OnAWaylandSession : public testing::TestWithParam<WindowManager>
{
protected:
    void SetUp() override
    {
        std::unique_ptr<Desktop> &desktop = sessions_[GetParam()];
        if (!desktop)
            desktop = std::make_unique<Desktop>(kScreen, GetParam());
        session_ = desktop.get();
        executable_ = CopyOfTheProgram(folder_.path());
    }
    static void TearDownTestSuite() { sessions_.clear(); }

    const Desktop &Session() const { return *session_; }
    QString Picture() const { return folder_.filePath(u"001.JPG"_s); }

    static testing::AssertionResult Centred(const Program &program)
    {
        QRect outer;
        if (WaitUntil(
                [&] {
                    outer = program.Frame().top() > 0 ? program.Outer() : QRect();
                    return !outer.isEmpty() &&
                           std::abs(outer.left() - (kScreen.width() - outer.width()) / 2.0) <= 1 &&
                           std::abs(outer.top() - (kScreen.height() - outer.height()) / 2.0) <= 1;
                },
                5s))
            return testing::AssertionSuccess();
        return testing::AssertionFailure()
               << "the frame is at " << outer.left() << ", " << outer.top() << ", not centred";
    }

    static inline std::map<WindowManager, std::unique_ptr<Desktop>> sessions_;
    const Desktop *session_ = nullptr;
    QTemporaryDir folder_;
    QString executable_;
};

// Found as an X window at all: with WAYLAND_DISPLAY set and Qt's Wayland
// plugin at hand, the program chose XWayland.
TEST_P(OnAWaylandSession, EveryLaunchOpensCentred)
{
    for (int launch = 0; launch < 20; ++launch) {
        const Program program(Session(), executable_);
        EXPECT_TRUE(Centred(program)) << "launch " << launch;
    }
    std::vector<std::unique_ptr<Program>> together;
    for (int launch = 0; launch < 8; ++launch)
        together.push_back(std::make_unique<Program>(Program::Deferred{}, Session(), executable_));
    for (std::size_t launch = 0; launch < together.size(); ++launch) {
        together[launch]->WaitUntilShown();
        EXPECT_TRUE(Centred(*together[launch])) << "launch " << launch << " of eight at once";
    }
}

// KWin offers minimise and maximise to every window whatever its hints say;
// mutter 48's GTK frames draw them, and there the hints allow them.
TEST_P(OnAWaylandSession, AsksForCloseOnly)
{
    const Program program(Session(), executable_);
    const QString hints =
        Session().Tool(u"xprop"_s, {u"-id"_s, program.Window(), u"_MOTIF_WM_HINTS"_s});
    EXPECT_TRUE(hints.contains(ExpectedMotifHints(Session(), program.Window())))
        << hints.toStdString();
    const QString actions =
        Session().Tool(u"xprop"_s, {u"-id"_s, program.Window(), u"_NET_WM_ALLOWED_ACTIONS"_s});
    EXPECT_TRUE(actions.contains(u"_NET_WM_ACTION_CLOSE"_s)) << actions.toStdString();
    const bool offeredAnyway =
        GetParam() == WindowManager::KWinWayland || InMutterFrames(Session(), program.Window());
    EXPECT_EQ(actions.contains(u"_NET_WM_ACTION_MINIMIZE"_s), offeredAnyway)
        << actions.toStdString();
    EXPECT_EQ(actions.contains(u"_NET_WM_ACTION_MAXIMIZE"_s), offeredAnyway)
        << actions.toStdString();
}

TEST_P(OnAWaylandSession, APressComposesAndAMissingPictureIsReportedInABox)
{
    ASSERT_TRUE(Blocks().save(Picture(), "PNG"));
    const Program program(Session(), executable_);
    QImage before = program.ImageArea();
    program.ClickClient(Program::kButtonCentre);
    const QImage area = program.ImageAreaAfterChange(before);
    const reference::Deviation d = reference::Compare(area, Blocks());
    EXPECT_LE(d.flat, 2);
    EXPECT_LE(d.other, 8);

    QFile::remove(Picture());
    program.ClickClient(Program::kButtonCentre);
    QStringList boxes;
    ASSERT_TRUE(WaitUntil([&] { return !(boxes = program.WindowsTitled(u"overlay"_s)).isEmpty(); }))
        << "no error box";
    if (GetParam() == WindowManager::GnomeShellWayland &&
        InMutterFrames(Session(), boxes.front())) {
        // GNOME Shell 48 never names the modal box the active window, which
        // xdotool's activation waits for, and keys sent without it reach the
        // box only at times: it is closed by its close box there, which its
        // GTK frames client takes through the X server.
        ASSERT_TRUE(PressCloseBox(Session(), boxes.front())) << "the box shows no close box";
    } else {
        program.Key(u"Return"_s, boxes.front());
    }
    EXPECT_TRUE(WaitUntil([&] { return program.WindowsTitled(u"overlay"_s).isEmpty(); }))
        << "the box did not close";
}

// The desktop tells X11 programs its scale by Xft.dpi, as GNOME's settings
// daemon and Plasma do: Qt scales the window and draws it at that scale.
TEST_P(OnAWaylandSession, AtTheDesktopsScaleOfTwoTheWindowIsDrawnTwiceAsLarge)
{
    Session().Tool(u"xprop"_s, {u"-root"_s, u"-format"_s, u"RESOURCE_MANAGER"_s, u"8s"_s, u"-set"_s,
                                u"RESOURCE_MANAGER"_s, u"Xft.dpi:\t192\n"_s});
    const Program program(Session(), executable_);
    Session().Tool(u"xprop"_s, {u"-root"_s, u"-remove"_s, u"RESOURCE_MANAGER"_s});
    EXPECT_EQ(program.Client().size(), QSize(708, 576));
    EXPECT_TRUE(Centred(program));
}

// Every button of the title bars that GNOME's session draws does something,
// under a layout that asks for all three, handed on by GNOME's settings
// daemon: mutter 48 draws them in its GTK frames client, in mutter's session
// and GNOME Shell's alike. KWin's are its own.
TEST_P(OnAWaylandSession, EveryTitleBarButtonDoesSomething)
{
    if (GetParam() == WindowManager::KWinWayland)
        GTEST_SKIP() << "KWin offers every button to every window";
    if (!sessions_[GetParam()]->UseGnomeTitleBarLayout(QString::fromUtf16(kEveryTitleBarButton)))
        GTEST_SKIP() << "GNOME's settings daemon is not installed";
    ExpectEveryTitleBarButtonToWork(Session(), executable_,
                                    QString::fromLatin1(NameOf(GetParam())));
}

// How unshare can make a mount namespace in which a mount stays: none when
// it cannot here. As root, a namespace whose mounts are private to it; in
// a chroot, whose root is no mount point to make private, one that keeps
// the mounts as they are, where none of them propagates anywhere (as in
// scripts/check-fresh-debian's). Others need a user namespace, whose mounts
// never propagate back.
std::optional<QStringList> MountNamespace()
{
    if (::geteuid() != 0)
        return QStringList{u"--user"_s, u"--map-root-user"_s, u"--mount"_s};
    QFile table(u"/proc/self/mountinfo"_s);
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString mounts = QString::fromLocal8Bit(table.readAll());
    // The fifth field is the mount point.
    if (QRegularExpression(u"^\\S+ \\S+ \\S+ \\S+ / "_s, QRegularExpression::MultilineOption)
            .match(mounts)
            .hasMatch())
        return QStringList{u"--mount"_s};
    if (!mounts.contains(u" shared:"_s))
        return QStringList{u"--mount"_s, u"--propagation"_s, u"unchanged"_s};
    return std::nullopt;
}

// Runs the program where Qt's own platform plugins are those of `plugins`
// alone, as on a system that has no other installed: in a mount namespace
// of its own, the folder is mounted over Qt's. Qt searches its own folder
// whatever QT_PLUGIN_PATH or QT_QPA_PLATFORM_PLUGIN_PATH add, so only this
// hides an installed plugin. Status 125 where the mount failed.
std::unique_ptr<QProcess> StartWithPlatformPlugins(const QStringList &mountNamespace,
                                                   const QString &plugins,
                                                   const QString &executable,
                                                   const QProcessEnvironment &environment)
{
    const QString platforms = QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms"_s;
    const QStringList arguments =
        mountNamespace +
        QStringList{u"sh"_s, u"-c"_s,   u"mount --bind \"$0\" \"$1\" || exit 125; exec \"$2\""_s,
                    plugins, platforms, executable};
    return StartChild(u"unshare"_s, arguments, environment);
}

// A folder with copies of Qt's platform plugins, but for those whose name
// has `leftOut` in it: copies, as links would lead back into the folder
// that this one is mounted over.
QString PlatformPluginsWithout(const QTemporaryDir &folder, const QString &leftOut)
{
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + u"/platforms"_s);
    const QString copy = folder.filePath(u"platforms"_s);
    QDir().mkpath(copy);
    for (const QString &file : platforms.entryList(QDir::Files))
        if (leftOut.isEmpty() || !file.contains(leftOut))
            QFile::copy(platforms.filePath(file), copy + u'/' + file);
    return copy;
}

// Where the compositor answers and no X server does, as in a session
// without XWayland, and Qt's Wayland plugin is not installed (Debian ships
// it apart, in qt6-wayland): Qt would abort() with five lines of its own.
TEST_P(OnAWaylandSession, WithoutAnXServerOrQtsWaylandPluginSaysSoInOneLine)
{
    QProcessEnvironment environment = Session().Environment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"XAUTHORITY"_s);
    const std::optional<QStringList> mountNamespace = MountNamespace();
    if (!mountNamespace)
        GTEST_SKIP() << "no mount namespace here to hide the plugin in";
    const QTemporaryDir plugins;
    const auto program = StartWithPlatformPlugins(
        *mountNamespace, PlatformPluginsWithout(plugins, u"wayland"_s), executable_, environment);
    ASSERT_TRUE(program->waitForFinished(10000));
    const QString error = QString::fromLocal8Bit(program->readAllStandardError());
    if (program->exitCode() == 125)
        GTEST_SKIP() << "no mount namespace to hide the plugin in: " << error.toStdString();
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << error.toStdString();
    EXPECT_EQ(program->exitCode(), 1) << error.toStdString();
    EXPECT_EQ(error, u"overlay: cannot open a window: no display (DISPLAY is unset), and the "
                     u"Wayland compositor at WAYLAND_DISPLAY=wayland-test answers, but Qt's "
                     u"wayland platform plugin is not installed\n"_s);

    // With every plugin there, the same start opens a native Wayland window.
    const QTemporaryDir all;
    const auto opened = StartWithPlatformPlugins(*mountNamespace, PlatformPluginsWithout(all, {}),
                                                 executable_, environment);
    EXPECT_FALSE(opened->waitForFinished(3000)) << "ended with " << opened->exitCode() << ": "
                                                << opened->readAllStandardError().toStdString();
    opened->kill();
    opened->waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(, OnAWaylandSession,
                         testing::Values(WindowManager::MutterWayland, WindowManager::KWinWayland,
                                         WindowManager::GnomeShellWayland),
                         [](const auto &info) { return NameOf(info.param); });

} // namespace
