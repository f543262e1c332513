// SPDX-License-Identifier: MIT

#include "x11/WindowPlacement.h"

#include "x11/DialogMinimise.h"
#include "x11/FrameButtons.h"
#include "x11/PlacementWatch.h"
#include "x11/RequestsBeforeMap.h"
#include "x11/Xcb.h"

#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace framework::x11 {

using xcb::Property;
using xcb::PropertyItems;
using xcb::ReplyPtr;

// Asks the X server and the window manager about one window, and writes the hints and requests
// that decide where its frame goes. Queries wait for their replies and turn a failed one into an
// empty result or a fixed fallback. MoveFrame, SetGravity and SetMotifHints leave their writes on
// the connection for the caller to flush. ShowWithHints gets the hints in ahead of the map
// request; the PlacementWatch that WatchPlacement makes then uses the queries, MoveFrame and
// SetGravity until the frame has settled.
std::optional<NativeWindow> NativeWindowOf(QWindow &window)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_connection_t *connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    // The reply also names the root of the window's own screen, which the later calls need; a
    // failed one means that the id cannot be used.
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    if (!geometry)
        return std::nullopt;
    return NativeWindow{connection, id, geometry->root};
}

// A round trip on each call, with no cache. A name new to the server is interned, and a failed
// reply gives XCB_ATOM_NONE.
xcb_atom_t AtomOf(const NativeWindow &window, const char *name)
{
    return xcb::Atom(window.connection, name);
}

std::string WindowManagerName(const NativeWindow &window)
{
    xcb_connection_t *c = window.connection;
    const auto checkReply =
        Property(c, window.root, AtomOf(window, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
    const auto check = PropertyItems<xcb_window_t>(checkReply);
    if (check.size() != 1)
        return {};
    // The length counts 32-bit units: 64 reads at most 256 bytes of the name.
    const auto name =
        Property(c, check[0], AtomOf(window, "_NET_WM_NAME"), AtomOf(window, "UTF8_STRING"), 64);
    const auto text = PropertyItems<char>(name);
    return {text.data(), text.size()};
}

// Two window managers misplace a window of centre gravity: IceWM (3.3) puts
// the frame's corner where the client area's was asked to be, as for
// north-west gravity, and Openbox (3.6) shifts the frame the wrong way. Those
// get the frame asked for instead; metacity, mutter, KWin and xfwm4 centre it.
bool HonoursCentreGravity(const NativeWindow &window)
{
    const std::string manager = WindowManagerName(window);
    // An empty name, as when no window manager runs, counts as honouring it. IceWM is matched by
    // prefix, so text after its name does not matter.
    return !manager.starts_with("IceWM") && manager != "Openbox";
}

namespace {

bool Supported(const NativeWindow &window, const char *name)
{
    // A root without the list yields no atoms, hence false; entries past the first 4096 would
    // count as unsupported.
    const auto supported = Property(window.connection, window.root,
                                    AtomOf(window, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
    const auto atoms = PropertyItems<xcb_atom_t>(supported);
    return std::ranges::find(atoms, AtomOf(window, name)) != atoms.end();
}

} // namespace

std::optional<QMargins> RequestFrameExtents(const NativeWindow &window)
{
    xcb_connection_t *c = window.connection;
    const xcb_atom_t request = AtomOf(window, "_NET_REQUEST_FRAME_EXTENTS");
    if (!Supported(window, "_NET_REQUEST_FRAME_EXTENTS"))
        return std::nullopt;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window.id;
    message.type = request;
    xcb_send_event(c, false, window.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);

    // Qt's own thread reads the connection's events, so poll the property
    // rather than wait for its PropertyNotify. An answer after this is not
    // lost: the placement watch uses it.
    using namespace std::chrono;
    // Blocks the calling thread for about 200 ms at worst. The property is read at least once, and
    // a value already on the window is taken as the answer.
    const auto deadline = steady_clock::now() + milliseconds(200);
    do {
        if (std::optional<QMargins> frame = FrameExtents(window))
            return frame;
        std::this_thread::sleep_for(milliseconds(1));
    } while (steady_clock::now() < deadline);
    return std::nullopt;
}

// The property's order differs from that of QMargins, so the middle two change places: 1, 2, 24, 4
// becomes left 1, top 24, right 2, bottom 4. Four zeros are a valid frame of no width, not a
// missing one.
std::optional<QMargins> FrameExtents(const NativeWindow &window)
{
    const auto reply = Property(window.connection, window.id, AtomOf(window, "_NET_FRAME_EXTENTS"),
                                XCB_ATOM_CARDINAL, 4);
    const auto values = PropertyItems<uint32_t>(reply);
    if (values.size() != 4)
        return std::nullopt;
    // left, right, top, bottom
    return QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]),
                    static_cast<int>(values[1]), static_cast<int>(values[3]));
}

// Translates the client's own origin to the root, which holds however many frame windows lie
// between; the window's geometry would be relative to its parent.
std::optional<QPoint> ClientCorner(const NativeWindow &window)
{
    xcb_connection_t *c = window.connection;
    const ReplyPtr<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window.id, window.root, 0, 0), nullptr));
    if (!reply)
        return std::nullopt;
    return QPoint(reply->dst_x, reply->dst_y);
}

namespace {

// A failed reply reads as unviewable, so that Unmapped and Viewable are both false: the placement
// watch then neither maps the window again nor counts it as placed.
uint8_t MapState(const NativeWindow &window)
{
    xcb_connection_t *c = window.connection;
    const ReplyPtr<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window.id), nullptr));
    return reply ? reply->map_state : uint8_t(XCB_MAP_STATE_UNVIEWABLE);
}

} // namespace

bool Unmapped(const NativeWindow &window)
{
    return MapState(window) == XCB_MAP_STATE_UNMAPPED;
}

bool Viewable(const NativeWindow &window)
{
    return MapState(window) == XCB_MAP_STATE_VIEWABLE;
}

namespace {

xcb_window_t ParentOf(const NativeWindow &window)
{
    xcb_connection_t *c = window.connection;
    const ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window.id), nullptr));
    return tree ? tree->parent : window.root;
}

} // namespace

bool OnRoot(const NativeWindow &window)
{
    return ParentOf(window) == window.root;
}

bool InMutterFrame(const NativeWindow &window)
{
    const xcb_window_t parent = ParentOf(window);
    return parent != window.root && MutterFrameClient(window, parent) == window.id;
}

xcb_window_t MutterFrameClient(const NativeWindow &window, xcb_window_t frame)
{
    const auto reply =
        Property(window.connection, frame, AtomOf(window, "_MUTTER_FRAME_FOR"), XCB_ATOM_WINDOW, 1);
    const auto client = PropertyItems<xcb_window_t>(reply);
    return client.size() == 1 ? client[0] : xcb_window_t(XCB_WINDOW_NONE);
}

void MoveFrame(const NativeWindow &window, QPoint corner)
{
    constexpr uint32_t kNorthWest = 1;
    if (Supported(window, "_NET_MOVERESIZE_WINDOW")) {
        constexpr uint32_t kX = 1u << 8, kY = 1u << 9, kFromApplication = 1u << 12;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window.id;
        message.type = AtomOf(window, "_NET_MOVERESIZE_WINDOW");
        // The gravity sits in the low byte and the flags above it: 1 + 256 + 512 + 4096 = 4865.
        // Width and height are not flagged, so the zeros left in their places change no size.
        message.data.data32[0] = kNorthWest | kX | kY | kFromApplication;
        message.data.data32[1] = static_cast<uint32_t>(corner.x());
        message.data.data32[2] = static_cast<uint32_t>(corner.y());
        xcb_send_event(window.connection, false, window.root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&message));
        return;
    }
    // Must precede the configure request, so that the hints already say north-west when the window
    // manager handles the move.
    SetGravity(window, kNorthWest);
    const uint32_t values[] = {static_cast<uint32_t>(corner.x()),
                               static_cast<uint32_t>(corner.y())};
    xcb_configure_window(window.connection, window.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y,
                         values);
}

// A step across adds 1 and a step down adds 3: neither gives 1 (north-west), across alone 2
// (north), down alone 4 (west), both 5 (centre).
uint32_t Gravity(bool centreAcross, bool centreDown)
{
    return 1 + (centreAcross ? 1 : 0) + (centreDown ? 3 : 0);
}

void SetGravity(const NativeWindow &window, uint32_t gravity, std::optional<QPoint> position)
{
    constexpr uint32_t kUserPosition = 1u << 0;
    constexpr uint32_t kWindowGravity = 1u << 9;
    std::array<uint32_t, 18> hints{}; // flags, x, y, ..., win_gravity last
    const auto reply = Property(window.connection, window.id, XCB_ATOM_WM_NORMAL_HINTS,
                                XCB_ATOM_WM_SIZE_HINTS, hints.size());
    const auto written = PropertyItems<uint32_t>(reply);
    // Starts from what is already written, so that size limits and other flags survive the
    // replacement below. A missing or shorter property leaves the rest zero.
    std::copy_n(written.begin(), std::min(written.size(), hints.size()), hints.begin());
    hints.front() |= kUserPosition | kWindowGravity;
    if (position) {
        hints[1] = static_cast<uint32_t>(position->x());
        hints[2] = static_cast<uint32_t>(position->y());
    }
    hints.back() = gravity;
    xcb_change_property(window.connection, XCB_PROP_MODE_REPLACE, window.id,
                        XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, hints.size(),
                        hints.data());
}

void SetMotifHints(const NativeWindow &window, Buttons buttons)
{
    // flags, functions, decorations, input mode, status, as Motif's window
    // manager defined them and the others read them.
    enum : uint32_t
    {
        // Three separate words share these bit values: the first two belong to the flags, kResize
        // to kClose to the functions, the rest to the decorations. Mixing them compiles but asks
        // for something else.
        kFunctions = 1u << 0,
        kDecorations = 1u << 1,
        kResize = 1u << 1,
        kMove = 1u << 2,
        kMinimise = 1u << 3,
        kMaximise = 1u << 4,
        kClose = 1u << 5,
        kBorder = 1u << 1,
        kResizeHandles = 1u << 2,
        kTitle = 1u << 3,
        kMenu = 1u << 4,
        kMinimiseButton = 1u << 5,
        kMaximiseButton = 1u << 6,
    };
    std::array<uint32_t, 5> hints{kFunctions | kDecorations, kMove | kResize,
                                  kBorder | kResizeHandles | kTitle, 0, 0};
    // Closing has no decoration bit of its own here, so it asks for the menu. With close alone the
    // functions are 4 + 2 + 32 = 38 and the decorations 2 + 4 + 8 + 16 = 30.
    if (buttons.close) {
        hints[1] |= kClose;
        hints[2] |= kMenu;
    }
    if (buttons.minimise) {
        hints[1] |= kMinimise;
        hints[2] |= kMinimiseButton;
    }
    if (buttons.maximise) {
        hints[1] |= kMaximise;
        hints[2] |= kMaximiseButton;
    }
    const xcb_atom_t motif = AtomOf(window, "_MOTIF_WM_HINTS");
    xcb_change_property(window.connection, XCB_PROP_MODE_REPLACE, window.id, motif, motif, 32,
                        hints.size(), hints.data());
}

void ShowWithHints(QWindow &handle, const NativeWindow &window, Buttons buttons,
                   std::optional<uint32_t> gravity, const std::function<void()> &show)
{
    new FrameButtons(handle, window, buttons); // owned by the window
    new DialogMinimise(handle, window);        // owned by the window
    // Qt writes its own Motif hints as it creates the window and not again
    // when it shows it (6.4 and 6.8 alike), and they differ from one Qt to
    // the next (6.8 allows every function): the form's buttons decide, and
    // written now they are what the window manager reads.
    SetMotifHints(window, buttons);
    if (!gravity) {
        show();
        return;
    }
    // show() writes WM_NORMAL_HINTS anew, with Qt's own gravity, right before
    // its map request: the gravity goes in between.
    const auto writeGravity = [&] { SetGravity(window, *gravity); };
    {
        const RequestsBeforeMap beforeMap(window.id, writeGravity);
        show();
        if (beforeMap.Ran())
            return;
    }
    // Qt mapped the window some other way: the gravity comes late, and the
    // placement watch moves the frame if the window manager read Qt's.
    writeGravity();
    xcb_flush(window.connection);
}

// The watch keeps its own copies of the ids and the centring, so the caller's may go; the
// connection is still Qt's.
void WatchPlacement(QWindow &handle, const NativeWindow &window, const FrameCentring &centring,
                    std::optional<QPoint> unframed)
{
    new PlacementWatch(handle, window, centring, unframed); // owned by the window
}

} // namespace framework::x11
