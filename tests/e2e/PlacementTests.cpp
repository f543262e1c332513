// SPDX-License-Identifier: MIT

// Where the window opens, however the window manager and the X server
// behave while it starts: late, restarted, busy or held by another client.
#include "Program.h"
#include "x11/Xcb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using framework::xcb::ReplyPtr;

constexpr QSize kScreen(1280, 1024);

// The frame once the window manager has framed and placed the window, on
// its way to the centre or there; empty while it is still unframed.
QRect OuterOnceFramed(const Program &program)
{
    return program.Frame().top() > 0 ? program.Outer() : QRect();
}

// Within a pixel: a frame of odd size has no whole-pixel centre.
bool Centred(const QRect &outer)
{
    return !outer.isEmpty() &&
           std::abs(outer.left() - (kScreen.width() - outer.width()) / 2.0) <= 1 &&
           std::abs(outer.top() - (kScreen.height() - outer.height()) / 2.0) <= 1;
}

// A window manager rounds a centred frame's odd half pixel either way, and
// mutter not always the same way for the same window.
bool WithinAPixel(QPoint a, QPoint b)
{
    return std::abs(a.x() - b.x()) <= 1 && std::abs(a.y() - b.y()) <= 1;
}

// Waits until the frame is centred, and says where it is otherwise.
testing::AssertionResult SettlesCentred(const Program &program)
{
    QRect outer;
    if (WaitUntil([&] { return Centred(outer = OuterOnceFramed(program)); }, 5s))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the frame is at " << outer.left() << ", " << outer.top() << ", " << outer.width()
           << " x " << outer.height() << ", not centred";
}

constexpr WindowManager kWindowManagers[] = {WindowManager::Metacity, WindowManager::Mutter,
                                             WindowManager::KWin,     WindowManager::Xfwm4,
                                             WindowManager::IceWM,    WindowManager::Openbox};

class PlacementOnEachWindowManager : public testing::TestWithParam<WindowManager>
{
protected:
    void SetUp() override
    {
        std::unique_ptr<Desktop> &desktop = desktops_[GetParam()];
        if (!desktop)
            desktop = std::make_unique<Desktop>(kScreen, GetParam());
        desktop_ = desktop.get();
        executable_ = CopyOfTheProgram(folder_.path());
    }
    static void TearDownTestSuite() { desktops_.clear(); }

    Desktop &Screen() { return *desktop_; }

    static inline std::map<WindowManager, std::unique_ptr<Desktop>> desktops_;
    Desktop *desktop_ = nullptr;
    QTemporaryDir folder_;
    QString executable_;
};

// Mapped while there is no window manager, the window waits at the centred
// client area's place with its hints saying so; the window manager that
// starts then frames it centred.
TEST_P(PlacementOnEachWindowManager, AWindowManagerThatStartsLateCentresTheFrame)
{
    Screen().KillWindowManager();
    const Program program(Screen(), executable_);
    Screen().StartWindowManager(GetParam());
    EXPECT_TRUE(SettlesCentred(program));
}

// Killed and started again while the program starts: the window manager may
// go with the map request unanswered, or frame the window and leave it.
TEST_P(PlacementOnEachWindowManager, AWindowManagerRestartedDuringTheStartCentresTheFrame)
{
    for (int launch = 0; launch < 4; ++launch) {
        const Program program(Screen(), executable_, {}, 1, [&] {
            QThread::msleep(QRandomGenerator::global()->bounded(60));
            Screen().KillWindowManager();
            Screen().StartWindowManager(GetParam());
        });
        EXPECT_TRUE(SettlesCentred(program)) << "launch " << launch;
    }
}

// Once placed, the hints tell where the client area is: a window manager
// that takes the window over leaves the frame centred, and a resize keeps
// the client area's corner.
TEST_P(PlacementOnEachWindowManager, AWindowManagerRestartedLaterLeavesTheFrameCentred)
{
    const Program program(Screen(), executable_);
    ASSERT_TRUE(SettlesCentred(program));
    const QRect client = program.Client();
    Screen().KillWindowManager();
    Screen().StartWindowManager(GetParam());
    EXPECT_TRUE(SettlesCentred(program));

    Screen().Tool(u"xdotool"_s, {u"windowsize"_s, program.Window(), u"500"_s, u"400"_s});
    ASSERT_TRUE(WaitUntil([&] { return program.Client().size() == QSize(500, 400); }));
    // The window manager may still be moving the frame it made for the new
    // size: the corner counts once it holds.
    WaitUntil([&] { return program.Client().topLeft() == client.topLeft(); }, 3s);
    EXPECT_EQ(program.Client().topLeft(), client.topLeft());
}

TEST_P(PlacementOnEachWindowManager, TwentyLaunchesOneAtATimeAreCentred)
{
    for (int launch = 0; launch < 20; ++launch) {
        const Program program(Screen(), executable_);
        EXPECT_TRUE(SettlesCentred(program)) << "launch " << launch;
    }
}

TEST_P(PlacementOnEachWindowManager, EightLaunchesAtOnceAreCentred)
{
    std::vector<std::unique_ptr<Program>> programs;
    for (int launch = 0; launch < 8; ++launch)
        programs.push_back(std::make_unique<Program>(Program::Deferred{}, Screen(), executable_));
    for (std::size_t launch = 0; launch < programs.size(); ++launch) {
        programs[launch]->WaitUntilShown();
        EXPECT_TRUE(SettlesCentred(*programs[launch])) << "launch " << launch;
    }
}

// Another client holds the X server for a second while the program starts:
// the program waits like every other client, and nothing of its start is
// lost.
TEST_P(PlacementOnEachWindowManager, ALaunchWhileAnotherClientHoldsTheServerIsCentred)
{
    const framework::xcb::ConnectionPtr other(
        xcb_connect(Screen().Environment().value(u"DISPLAY"_s).toLatin1().constData(), nullptr));
    ASSERT_FALSE(xcb_connection_has_error(other.get()));
    const Program program(Screen(), executable_, {}, 1, [&] {
        QThread::msleep(20);
        xcb_grab_server(other.get());
        xcb_flush(other.get());
        QThread::msleep(1000);
        xcb_ungrab_server(other.get());
        xcb_flush(other.get());
    });
    EXPECT_TRUE(SettlesCentred(program));
}

// Once the condition holds, whether it goes on holding for a while.
bool HoldsFor(const std::function<bool()> &condition, std::chrono::milliseconds hold)
{
    if (!WaitUntil(condition, 3s))
        return false;
    return !WaitUntil([&] { return !condition(); }, hold);
}

// The test's own connection to the desktop's X server: it sends what a
// pager or a user's tool sends, and reads what the window manager set.
class Display
{
public:
    explicit Display(const Desktop &desktop)
        : connection_(xcb_connect(desktop.Environment().value(u"DISPLAY"_s).toLatin1().constData(),
                                  nullptr)),
          root_(xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data->root)
    {}

    xcb_atom_t Atom(const char *name) const { return framework::xcb::Atom(c(), name); }

    // A client message about the window to the window manager, as EWMH and
    // ICCCM have clients send them.
    void Send(xcb_window_t window, const char *type, std::array<uint32_t, 5> data) const
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = Atom(type);
        std::ranges::copy(data, message.data.data32);
        xcb_send_event(c(), false, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&message));
        xcb_flush(c());
    }

    std::vector<uint32_t> Cardinals(xcb_window_t window, const char *name, xcb_atom_t type) const
    {
        const auto reply = framework::xcb::Property(c(), window, Atom(name), type, 64);
        const auto items = framework::xcb::PropertyItems<uint32_t>(reply);
        return {items.begin(), items.end()};
    }

    bool Iconic(xcb_window_t window) const
    {
        const std::vector<uint32_t> state = Cardinals(window, "WM_STATE", Atom("WM_STATE"));
        const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c(), xcb_get_window_attributes(c(), window), nullptr));
        return !state.empty() && state[0] == 3 && attributes &&
               attributes->map_state != XCB_MAP_STATE_VIEWABLE;
    }

    bool Maximised(xcb_window_t window) const
    {
        const std::vector<uint32_t> state = Cardinals(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
        const auto has = [&](const char *name) { return std::ranges::count(state, Atom(name)); };
        return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    QPoint ClientCorner(xcb_window_t window) const
    {
        const ReplyPtr<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
            c(), xcb_translate_coordinates(c(), window, root_, 0, 0), nullptr));
        return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
    }

    // The frame's left and top edge.
    QPoint FrameOffset(xcb_window_t window) const
    {
        const std::vector<uint32_t> frame =
            Cardinals(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        return frame.size() == 4 ? QPoint(int(frame[0]), int(frame[2])) : QPoint();
    }

    // The window that the window manager lists as managed under that title,
    // shown or not.
    xcb_window_t ClientTitled(std::string_view title) const
    {
        for (const uint32_t window : Cardinals(root_, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            const auto name =
                framework::xcb::Property(c(), window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 64);
            const auto text = framework::xcb::PropertyItems<char>(name);
            if (std::string_view(text.data(), text.size()) == title)
                return window;
        }
        return XCB_NONE;
    }

private:
    xcb_connection_t *c() const { return connection_.get(); }

    framework::xcb::ConnectionPtr connection_;
    xcb_window_t root_;
};

// What a user does to the window, through the window manager's own client
// messages, as a pager, a task bar or wmctrl sends them.
enum class Act
{
    Iconify,
    Move,
    Maximise,
    Drag // the title bar, with the mouse
};

struct EarlyAct
{
    Act act;
    int afterMs; // after the window shows
};

constexpr uint32_t kFromPager = 2; // EWMH's source indication

// The frame's corner that the move asks for, away from the centre.
constexpr QPoint kMovedFrame(100, 80);

// Iconified, moved or maximised within the first second, before or after
// the program counts its place: the window stays as the window manager
// left it, and is neither mapped again nor moved back to the centre.
TEST_P(PlacementOnEachWindowManager, WhatTheUserDoesInTheFirstSecondIsKept)
{
    const Display display(Screen());
    const EarlyAct acts[] = {{Act::Iconify, 0},   {Act::Iconify, 50},   {Act::Iconify, 100},
                             {Act::Iconify, 300}, {Act::Move, 0},       {Act::Move, 50},
                             {Act::Move, 100},    {Act::Move, 300},     {Act::Maximise, 0},
                             {Act::Maximise, 50}, {Act::Maximise, 100}, {Act::Maximise, 300},
                             {Act::Drag, 0},      {Act::Drag, 50}};
    for (const EarlyAct &early : acts) {
        const char *name = early.act == Act::Iconify    ? "iconified"
                           : early.act == Act::Move     ? "moved"
                           : early.act == Act::Maximise ? "maximised"
                                                        : "dragged";
        SCOPED_TRACE(testing::Message() << name << " " << early.afterMs << " ms after it shows");
        Program program(Program::Deferred{}, Screen(), executable_);
        QString shown;
        ASSERT_TRUE(WaitUntil(
            [&] { return !(shown = program.WindowsTitled(u"Form1"_s).value(0)).isEmpty(); }, 20s));
        const auto window = static_cast<xcb_window_t>(shown.toUInt(nullptr, 0));
        QThread::msleep(early.afterMs);
        std::function<bool()> done;
        switch (early.act) {
        case Act::Iconify:
            display.Send(window, "WM_CHANGE_STATE", {3, 0, 0, 0, 0});
            done = [&] { return display.Iconic(window); };
            break;
        case Act::Move: {
            constexpr uint32_t kNorthWestXY = 1 | 1u << 8 | 1u << 9;
            display.Send(window, "_NET_MOVERESIZE_WINDOW",
                         {kNorthWestXY | kFromPager << 12, uint32_t(kMovedFrame.x()),
                          uint32_t(kMovedFrame.y()), 0, 0});
            done = [&] {
                return display.ClientCorner(window) - display.FrameOffset(window) == kMovedFrame;
            };
            break;
        }
        case Act::Drag: {
            // From the middle of the title bar, 300 px left and 200 up.
            const QPoint start = display.ClientCorner(window);
            const QPoint grab = start + QPoint(177, -display.FrameOffset(window).y() / 2);
            const auto at = [](QPoint point) {
                return QStringList{u"mousemove"_s, QString::number(point.x()),
                                   QString::number(point.y()), u"sleep"_s, u"0.05"_s};
            };
            // mutter moves the frame only after a few steps.
            QStringList drag = at(grab) + QStringList{u"mousedown"_s, u"1"_s};
            for (const QPoint step :
                 {QPoint(10, 8), QPoint(40, 28), QPoint(140, 68), QPoint(300, 200)})
                drag += at(grab - step);
            Screen().Tool(u"xdotool"_s, drag + QStringList{u"mouseup"_s, u"1"_s});
            done = [&, start] { return display.ClientCorner(window) == start - QPoint(300, 200); };
            break;
        }
        case Act::Maximise:
            display.Send(window, "_NET_WM_STATE",
                         {1, display.Atom("_NET_WM_STATE_MAXIMIZED_VERT"),
                          display.Atom("_NET_WM_STATE_MAXIMIZED_HORZ"), kFromPager, 0});
            done = [&] { return display.Maximised(window); };
            break;
        }
        // A window manager that honours the form's hints, which offer no
        // minimise or maximise, may decline those (mutter and IceWM both,
        // metacity and xfwm4 the maximise), and mutter takes no drag while
        // it still shows the window in: then the window stays as it is.
        const bool happened = WaitUntil(done, 2s);
        EXPECT_TRUE(happened || early.act != Act::Move) << "not moved";
        // Openbox shrinks an iconified frame away: its place is no longer
        // the window's.
        const bool placed = early.act != Act::Iconify || !happened;
        // The place it is left at, once the window manager has done with it:
        // Openbox, under load, moves a frame it has just maximised a moment
        // later. What each act leaves is pinned by done() besides.
        QPoint corner;
        WaitUntil(
            [&] {
                corner = display.ClientCorner(window);
                return HoldsFor([&] { return display.ClientCorner(window) == corner; }, 200ms);
            },
            2s);
        const auto kept = [&] {
            return done() == happened && (!placed || display.ClientCorner(window) == corner);
        };
        // The lost map request goes again each second, and a misplaced frame
        // is moved 150 ms after it holds.
        EXPECT_TRUE(HoldsFor(kept, 1500ms));
    }
}

// A window rule that the window manager reads as it starts, in the
// desktop's own configuration folder.
struct WindowRule
{
    QString file;
    QString text;
};
std::optional<WindowRule> IconifyingRule(WindowManager manager)
{
    switch (manager) {
    case WindowManager::KWin:
        // "Apply initially" (3) the minimised state to the class.
        return WindowRule{u"kwinrulesrc"_s, u"[General]\ncount=1\nrules=1\n\n[1]\n"
                                            "Description=overlay\nwmclass=overlay\n"
                                            "wmclassmatch=1\nminimize=true\nminimizerule=3\n"_s};
    case WindowManager::Openbox: {
        QFile defaults(u"/etc/xdg/openbox/rc.xml"_s);
        if (!defaults.open(QIODevice::ReadOnly))
            return std::nullopt;
        QString text = QString::fromUtf8(defaults.readAll());
        text.insert(text.lastIndexOf(u"</applications>"_s),
                    u"<application class=\"overlay\"><iconic>yes</iconic></application>\n"_s);
        return WindowRule{u"openbox/rc.xml"_s, text};
    }
    case WindowManager::IceWM:
        return WindowRule{u"icewm/winoptions"_s, u"overlay.overlay.startMinimized: 1\n"_s};
    default:
        return std::nullopt;
    }
}

// The window manager's own rules iconify the window as it takes it (KWin's
// window rules, Openbox's applications, IceWM's window options): it stays
// iconified, and is not mapped again as a lost map request would be.
TEST_P(PlacementOnEachWindowManager, AWindowThatTheWindowManagersRulesIconifyStaysIconified)
{
    const std::optional<WindowRule> rule = IconifyingRule(GetParam());
    if (!rule)
        GTEST_SKIP() << NameOf(GetParam()) << " has no rules of its own for a window";
    const QString path =
        QDir(Screen().Environment().value(u"XDG_CONFIG_HOME"_s)).filePath(rule->file);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(rule->text.toUtf8());
    file.close();
    Screen().KillWindowManager();
    Screen().StartWindowManager(GetParam());

    bool iconified = false;
    bool stayed = false;
    {
        const Display display(Screen());
        const Program program(Program::Deferred{}, Screen(), executable_);
        xcb_window_t window = XCB_NONE;
        if (WaitUntil([&] { return (window = display.ClientTitled("Form1")) != XCB_NONE; }, 20s)) {
            iconified = WaitUntil([&] { return display.Iconic(window); }, 3s);
            stayed = HoldsFor([&] { return display.Iconic(window); }, 1500ms);
        }
    }
    // The rule goes before the next test.
    QFile::remove(path);
    Screen().KillWindowManager();
    Screen().StartWindowManager(GetParam());
    ASSERT_TRUE(iconified) << "the rule did not iconify the window";
    EXPECT_TRUE(stayed) << "mapped again";
}

// Whether the client area comes to lie at `corner`, within a pixel, in a
// frame, and stays there.
testing::AssertionResult StaysAt(const Program &program, QPoint corner)
{
    QPoint now;
    if (HoldsFor(
            [&] {
                now = program.Client().topLeft();
                return program.Frame().top() > 0 && WithinAPixel(now, corner);
            },
            500ms))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the client area is at " << now.x() << ", " << now.y()
                                       << ", not " << corner.x() << ", " << corner.y();
}

// A user switches window managers (`metacity --replace` and the like): the
// running one hands the window over through the WM_S0 selection, puts it on
// the root at its frame's outer corner, and ends. The client area stays
// where it was, to this window manager and back.
TEST_P(PlacementOnEachWindowManager, AGracefulReplacementKeepsThePlace)
{
    const Program program(Screen(), executable_);
    ASSERT_TRUE(SettlesCentred(program));
    const QPoint corner = program.Client().topLeft();
    for (const WindowManager other : kWindowManagers) {
        if (other == GetParam())
            continue;
        for (const WindowManager next : {other, GetParam()}) {
            ASSERT_TRUE(Screen().ReplaceWindowManager(next))
                << NameOf(next) << " did not take the window manager's place";
            EXPECT_TRUE(StaysAt(program, corner)) << "replaced by " << NameOf(next);
        }
    }
}

// The same during the program's start, before or after it has counted its
// place: centred by the next window manager, or where the first one had
// centred it, within a pixel.
TEST_P(PlacementOnEachWindowManager, AGracefulReplacementDuringTheStartKeepsThePlace)
{
    QPoint first;
    {
        const Program program(Screen(), executable_);
        ASSERT_TRUE(SettlesCentred(program));
        first = program.Client().topLeft();
    }
    for (const WindowManager other : kWindowManagers) {
        if (other == GetParam())
            continue;
        const Program program(Screen(), executable_, {}, 1, [&] {
            QThread::msleep(QRandomGenerator::global()->bounded(1000));
            ASSERT_TRUE(Screen().ReplaceWindowManager(other));
        });
        QRect outer;
        EXPECT_TRUE(WaitUntil(
            [&] {
                return Centred(outer = OuterOnceFramed(program)) ||
                       (program.Frame().top() > 0 &&
                        WithinAPixel(program.Client().topLeft(), first));
            },
            5s))
            << "replaced by " << NameOf(other) << ": the frame is at " << outer.left() << ", "
            << outer.top();
        ASSERT_TRUE(Screen().ReplaceWindowManager(GetParam()));
    }
}

INSTANTIATE_TEST_SUITE_P(, PlacementOnEachWindowManager, testing::ValuesIn(kWindowManagers),
                         [](const auto &info) { return NameOf(info.param); });

// Keeps every core busy while it lives, as a build running beside the
// desktop does: the window manager and the program are then descheduled
// in the middle of what they do.
class LoadOnEveryCore
{
public:
    LoadOnEveryCore()
    {
        for (unsigned core = 0; core < std::max(1u, std::thread::hardware_concurrency()); ++core)
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~LoadOnEveryCore() { stop_ = true; }

private:
    std::atomic<bool> stop_ = false;
    std::vector<std::jthread> threads_;
};

class PlacementUnderLoad : public PlacementOnEachWindowManager
{};

// Killed and started again at any moment of the program's first second,
// before or after it has counted its place, with every core busy: a window
// manager taking the window over frames it and places it in steps (KWin
// first into a frame of a pixel at the screen's corner), which the program
// must not take for a place.
TEST_P(PlacementUnderLoad, AWindowManagerRestartedDuringTheStartCentresTheFrame)
{
    const LoadOnEveryCore load;
    for (int launch = 0; launch < 50; ++launch) {
        const Program program(Screen(), executable_, {}, 1, [&] {
            QThread::msleep(QRandomGenerator::global()->bounded(1000));
            Screen().KillWindowManager();
            Screen().StartWindowManager(GetParam());
        });
        EXPECT_TRUE(SettlesCentred(program)) << "launch " << launch;
    }
}

INSTANTIATE_TEST_SUITE_P(, PlacementUnderLoad, testing::ValuesIn(kWindowManagers),
                         [](const auto &info) { return NameOf(info.param); });

// The win_gravity of WM_NORMAL_HINTS, last of its 18 fields.
uint32_t Gravity(xcb_connection_t *c, xcb_window_t window)
{
    const auto reply =
        framework::xcb::Property(c, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 18);
    const auto hints = framework::xcb::PropertyItems<uint32_t>(reply);
    return hints.size() == 18 ? hints[17] : 0;
}

std::vector<uint32_t> Motif(xcb_connection_t *c, xcb_window_t window, xcb_atom_t motif)
{
    const auto reply = framework::xcb::Property(c, window, motif, motif, 5);
    const auto hints = framework::xcb::PropertyItems<uint32_t>(reply);
    return {hints.begin(), hints.end()};
}

// A window manager reads a window's hints as the window leaves the Withdrawn
// state (ICCCM 4.1.4): the map request. Here the test is the window manager,
// and the window's hints must be final when the request comes.
TEST(Placement, TheHintsAreFinalWhenTheWindowManagerIsAskedToMapTheWindow)
{
    Desktop bare(kScreen, WindowManager::None);
    const framework::xcb::ConnectionPtr manager(
        xcb_connect(bare.Environment().value(u"DISPLAY"_s).toLatin1().constData(), nullptr));
    xcb_connection_t *c = manager.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t redirect =
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &redirect);
    const xcb_atom_t motif = framework::xcb::Atom(c, "_MOTIF_WM_HINTS");

    QTemporaryDir folder;
    const auto process = StartChild(CopyOfTheProgram(folder.path()), {}, bare.Environment());
    xcb_window_t mapped = XCB_NONE;
    uint32_t gravity = 0;
    std::vector<uint32_t> buttons;
    int changesAfterTheRequest = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const auto until = [&] { return mapped ? std::chrono::steady_clock::now() + 1s : deadline; };
    auto stop = until();
    while (std::chrono::steady_clock::now() < stop) {
        // Woken at once: a window manager reads the hints as soon as it can.
        pollfd socket{xcb_get_file_descriptor(c), POLLIN, 0};
        const ReplyPtr<xcb_generic_event_t> event(xcb_poll_for_event(c));
        if (!event) {
            ::poll(&socket, 1, 5);
            continue;
        }
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            // Every top-level window's properties, from its creation on.
            const uint32_t properties = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(
                c, reinterpret_cast<xcb_create_notify_event_t *>(event.get())->window,
                XCB_CW_EVENT_MASK, &properties);
            xcb_flush(c);
            break;
        }
        case XCB_MAP_REQUEST: {
            const auto window = reinterpret_cast<xcb_map_request_event_t *>(event.get())->window;
            const auto name =
                framework::xcb::Property(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 64);
            const auto text = framework::xcb::PropertyItems<char>(name);
            if (std::string_view(text.data(), text.size()) == "Form1") {
                mapped = window;
                stop = until();
                gravity = Gravity(c, window);
                buttons = Motif(c, window, motif);
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event.get());
            if (mapped && notify->window == mapped &&
                (notify->atom == XCB_ATOM_WM_NORMAL_HINTS || notify->atom == motif))
                ++changesAfterTheRequest;
            break;
        }
        default:
            break;
        }
    }
    ASSERT_NE(mapped, XCB_NONE) << "no map request for the window";
    // Centre gravity (5); and close, move and resize with a title bar, its
    // menu and a border, but no minimise or maximise. Both as the window
    // manager read them, and never changed after.
    EXPECT_EQ(gravity, 5u);
    EXPECT_EQ(buttons, (std::vector<uint32_t>{0x3, 0x26, 0x1e, 0, 0}));
    EXPECT_EQ(changesAfterTheRequest, 0);
    EXPECT_EQ(Gravity(c, mapped), 5u);
}

// Connects to the display as a window manager would, redirecting the root's
// children; none while another client holds the redirection.
framework::xcb::ConnectionPtr ConnectAsWindowManager(const Desktop &desktop)
{
    framework::xcb::ConnectionPtr manager(
        xcb_connect(desktop.Environment().value(u"DISPLAY"_s).toLatin1().constData(), nullptr));
    xcb_connection_t *c = manager.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t redirect =
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    const ReplyPtr<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &redirect)));
    if (error)
        manager.reset();
    return manager;
}

QPoint CornerOnRoot(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const ReplyPtr<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
    return reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
}

// Frames the window as a window manager does, with its frame's outer corner
// at `outer`, and shows it; `events` as the window manager selects on the
// frame.
xcb_window_t FrameWindow(xcb_connection_t *c, xcb_window_t window, QPoint outer, QSize client,
                         QMargins frame, uint32_t events = 0)
{
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const QSize size = client.grownBy(frame);
    const xcb_window_t frameWindow = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, frameWindow, screen->root, int16_t(outer.x()),
                      int16_t(outer.y()), uint16_t(size.width()), uint16_t(size.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);
    xcb_change_save_set(c, XCB_SET_MODE_INSERT, window);
    xcb_reparent_window(c, window, frameWindow, int16_t(frame.left()), int16_t(frame.top()));
    const uint32_t extents[] = {uint32_t(frame.left()), uint32_t(frame.right()),
                                uint32_t(frame.top()), uint32_t(frame.bottom())};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window,
                        framework::xcb::Atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4,
                        extents);
    xcb_map_window(c, window);
    xcb_map_window(c, frameWindow);
    return frameWindow;
}

// The window manager on `first` ends once the X server has done all it
// asked, and the next one connects.
framework::xcb::ConnectionPtr HandOver(const Desktop &desktop, framework::xcb::ConnectionPtr first)
{
    xcb_connection_t *c = first.get();
    const ReplyPtr<xcb_get_input_focus_reply_t> done(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    first.reset();
    framework::xcb::ConnectionPtr next;
    WaitUntil([&] { return bool(next = ConnectAsWindowManager(desktop)); }, 5s);
    return next;
}

// A window manager frames the window centred and goes away at once, before
// the program counts the place; the next one takes the window over at once,
// reading its gravity and its place then, as window managers do with the
// windows they find. Both are played here. What the next one reads and is
// asked must put the frame in the centre: centre gravity at the client
// area's unframed place, not at the place the first one's frame left it.
TEST(Placement, AWindowManagerThatTakesTheWindowFromOneThatWentAwayIsAskedForTheCentre)
{
    Desktop bare(kScreen, WindowManager::None);
    framework::xcb::ConnectionPtr first = ConnectAsWindowManager(bare);
    ASSERT_TRUE(first);
    xcb_connection_t *c = first.get();
    QTemporaryDir folder;
    const auto process = StartChild(CopyOfTheProgram(folder.path()), {}, bare.Environment());

    xcb_window_t window = XCB_NONE;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!window && std::chrono::steady_clock::now() < deadline) {
        const ReplyPtr<xcb_generic_event_t> event(xcb_poll_for_event(c));
        if (!event) {
            QThread::msleep(2);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_MAP_REQUEST)
            window = reinterpret_cast<xcb_map_request_event_t *>(event.get())->window;
    }
    ASSERT_NE(window, XCB_NONE) << "no map request for the window";

    // Framed centred, with a title bar 37 px high, as metacity does.
    const QMargins frame(0, 37, 0, 0);
    const QSize client(354, 288);
    const QSize outer = client.grownBy(frame);
    const QPoint outerCorner((kScreen.width() - outer.width()) / 2,
                             (kScreen.height() - outer.height()) / 2);
    FrameWindow(c, window, outerCorner, client, frame);
    // Gone, as when it is killed: the X server puts the window back on the
    // root where its frame had it.
    framework::xcb::ConnectionPtr next = HandOver(bare, std::move(first));
    ASSERT_TRUE(next);
    c = next.get();
    const uint32_t gravity = Gravity(c, window);
    QPoint asked = CornerOnRoot(c, window);
    // Asked to move it meanwhile, it takes the new place by that gravity.
    const QPoint centred((kScreen.width() - client.width()) / 2,
                         (kScreen.height() - client.height()) / 2);
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (asked != centred && std::chrono::steady_clock::now() < until) {
        const ReplyPtr<xcb_generic_event_t> event(xcb_poll_for_event(c));
        if (!event) {
            QThread::msleep(2);
            continue;
        }
        if ((event->response_type & 0x7f) != XCB_CONFIGURE_REQUEST)
            continue;
        const auto *request = reinterpret_cast<xcb_configure_request_event_t *>(event.get());
        if (request->window != window)
            continue;
        if (request->value_mask & XCB_CONFIG_WINDOW_X)
            asked.setX(request->x);
        if (request->value_mask & XCB_CONFIG_WINDOW_Y)
            asked.setY(request->y);
    }
    EXPECT_EQ(gravity, 5u);
    EXPECT_EQ(asked, centred) << "asked for " << asked.x() << ", " << asked.y();
}

// Openbox, replaced, hides the window, tells it a place at its frame's outer
// corner with the client area moved there inside the frame, and only then
// reparents it to the root; on a loaded machine it may be descheduled in
// between, and the program sees the window still in the frame at the told
// place. That place is not the window's: the next window manager, which
// takes the window where it lies, is asked to put it back where it was.
TEST(Placement, APlaceToldByAWindowManagerLettingGoIsNotKept)
{
    Desktop bare(kScreen, WindowManager::None);
    framework::xcb::ConnectionPtr first = ConnectAsWindowManager(bare);
    ASSERT_TRUE(first);
    xcb_connection_t *c = first.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QTemporaryDir folder;
    const auto process = StartChild(CopyOfTheProgram(folder.path()), {}, bare.Environment());
    xcb_window_t window = XCB_NONE;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const ReplyPtr<xcb_generic_event_t> event(xcb_poll_for_event(c));
            if (event && (event->response_type & 0x7f) == XCB_MAP_REQUEST)
                window = reinterpret_cast<xcb_map_request_event_t *>(event.get())->window;
            return window != XCB_NONE;
        },
        20s))
        << "no map request for the window";
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    ASSERT_TRUE(geometry);
    const QSize client(geometry->width, geometry->height);
    // Openbox's frame, centred.
    const QMargins openbox(1, 20, 1, 5);
    const QSize size = client.grownBy(openbox);
    const QPoint outer((kScreen.width() - size.width()) / 2,
                       (kScreen.height() - size.height()) / 2);
    const xcb_window_t frame =
        FrameWindow(c, window, outer, client, openbox, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    xcb_flush(c);
    // Counted: static gravity.
    ASSERT_TRUE(WaitUntil([&] { return Gravity(c, window) == 10u; }, 5s));

    xcb_unmap_window(c, frame);
    xcb_unmap_window(c, window);
    const uint32_t corner[] = {0, 0};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, corner);
    xcb_configure_notify_event_t told{};
    told.response_type = XCB_CONFIGURE_NOTIFY;
    told.event = told.window = window;
    told.x = int16_t(outer.x());
    told.y = int16_t(outer.y());
    told.width = uint16_t(client.width());
    told.height = uint16_t(client.height());
    xcb_send_event(c, false, window, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&told));
    xcb_flush(c);
    QThread::msleep(500);
    xcb_reparent_window(c, window, root, int16_t(outer.x()), int16_t(outer.y()));
    xcb_map_window(c, window);
    framework::xcb::ConnectionPtr next = HandOver(bare, std::move(first));
    ASSERT_TRUE(next);
    c = next.get();
    // Taken where it lies, by its static gravity.
    FrameWindow(c, window, outer - QPoint(1, 20), client, openbox,
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    xcb_flush(c);
    std::optional<QPoint> asked;
    WaitUntil(
        [&] {
            const ReplyPtr<xcb_generic_event_t> event(xcb_poll_for_event(c));
            if (event && (event->response_type & 0x7f) == XCB_CONFIGURE_REQUEST) {
                const auto *request =
                    reinterpret_cast<xcb_configure_request_event_t *>(event.get());
                if (request->window == window && (request->value_mask & XCB_CONFIG_WINDOW_X))
                    asked = QPoint(request->x, request->y);
            }
            return asked.has_value();
        },
        3s);
    ASSERT_TRUE(asked) << "not asked to move it back";
    EXPECT_EQ(*asked, outer) << "asked for " << asked->x() << ", " << asked->y();
}
} // namespace
