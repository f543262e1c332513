// SPDX-License-Identifier: MIT

// Where the window opens, however the window manager and the X server
// behave while it starts: late, restarted, busy or held by another client.
#include "Program.h"
#include "x11/Xcb.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>
#include <map>
#include <poll.h>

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

INSTANTIATE_TEST_SUITE_P(, PlacementOnEachWindowManager, testing::ValuesIn(kWindowManagers),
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
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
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
    const xcb_window_t frameWindow = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, frameWindow, screen->root, int16_t(outerCorner.x()),
                      int16_t(outerCorner.y()), uint16_t(outer.width()), uint16_t(outer.height()),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_change_save_set(c, XCB_SET_MODE_INSERT, window);
    xcb_reparent_window(c, window, frameWindow, 0, 37);
    const uint32_t extents[] = {0, 0, 37, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window,
                        framework::xcb::Atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 32, 4,
                        extents);
    xcb_map_window(c, window);
    xcb_map_window(c, frameWindow);
    // Gone, as when it is killed: the X server puts the window back on the
    // root where its frame had it.
    const ReplyPtr<xcb_get_input_focus_reply_t> done(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    first.reset();

    framework::xcb::ConnectionPtr next;
    ASSERT_TRUE(WaitUntil([&] { return bool(next = ConnectAsWindowManager(bare)); }, 5s));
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
} // namespace
