// SPDX-License-Identifier: MIT

// Times a program on the X server in DISPLAY as its user sees it: from its
// start to the first paint of its top-level window (the window's first
// Damage event after it is mapped), and from a click of it to the moment
// the server's image of the window shows a picture where it showed none.
// Prints milliseconds, then ends the program.
//
//   startup_probe PROGRAM [ARGUMENTS...]
//       the start-up
//   startup_probe --click=X,Y --area=X,Y,W,H [--settle=MS] PROGRAM [ARGUMENTS...]
//       the start-up and the press: the pointer is moved to X,Y of the
//       window at its first paint, and pressed there MS later (0 unless
//       given); the press lasts until the area shows a picture
//   startup_probe --shown PROGRAM [ARGUMENTS...]
//       from the start until the whole window shows a picture
//
// A picture is told from what a window shows before it by its colours: on
// a grid of points over the area no one colour covers a quarter of them,
// where a window's background, or the image area before a press, is one
// colour.
#include "x11/Xcb.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

extern char **environ;

namespace {

using framework::xcb::Atom;
using framework::xcb::ConnectionPtr;
using framework::xcb::Property;
using framework::xcb::PropertyItems;
using framework::xcb::ReplyPtr;
using Clock = std::chrono::steady_clock;

struct Area
{
    int x = 0, y = 0, width = 0, height = 0;
};

struct Options
{
    std::optional<Area> click; // x, y
    std::optional<Area> area;
    int settleMs = 0;
    int presses = 1;
    bool shown = false;
    char **program = nullptr;
};

std::optional<Options> ParseOptions(int argc, char **argv)
{
    Options options;
    int i = 1;
    for (; i < argc && std::string_view(argv[i]).starts_with("--"); ++i) {
        const std::string_view arg(argv[i]);
        Area a;
        if (arg.starts_with("--click=") && std::sscanf(argv[i] + 8, "%d,%d", &a.x, &a.y) == 2)
            options.click = a;
        else if (arg.starts_with("--area=") &&
                 std::sscanf(argv[i] + 7, "%d,%d,%d,%d", &a.x, &a.y, &a.width, &a.height) == 4 &&
                 a.width > 0 && a.height > 0)
            options.area = a;
        else if (arg.starts_with("--settle="))
            options.settleMs = std::atoi(argv[i] + 9);
        else if (arg.starts_with("--presses=") && std::atoi(argv[i] + 10) > 0)
            options.presses = std::atoi(argv[i] + 10);
        else if (arg == "--shown")
            options.shown = true;
        else
            return std::nullopt;
    }
    if (i == argc || options.click.has_value() != options.area.has_value() ||
        (options.shown && options.click))
        return std::nullopt;
    options.program = argv + i;
    return options;
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Gives 0 unless the property holds exactly one 32-bit item, so a window without a pid never
// equals the spawned child, whose pid is positive.
pid_t WindowPid(xcb_connection_t *c, xcb_window_t window, xcb_atom_t pidAtom)
{
    const auto reply = Property(c, window, pidAtom, XCB_ATOM_CARDINAL, 1);
    const auto pid = PropertyItems<uint32_t>(reply);
    return pid.size() == 1 ? pid_t(pid[0]) : 0;
}

bool HasClass(xcb_connection_t *c, xcb_window_t window)
{
    const auto reply = Property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64);
    return !PropertyItems<char>(reply).empty();
}

// Whether the server's image of the window shows a picture in the area.
bool ShowsPicture(xcb_connection_t *c, xcb_window_t window, const Area &area)
{
    const ReplyPtr<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(area.x), int16_t(area.y),
                      uint16_t(area.width), uint16_t(area.height), ~0u),
        nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < area.width * area.height * 4)
        return false;
    const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image.get()));
    constexpr int kAcross = 16, kDown = 12;
    std::map<uint32_t, int> colours;
    int most = 0;
    for (int j = 0; j < kDown; ++j)
        for (int i = 0; i < kAcross; ++i) {
            const int x = (2 * i + 1) * area.width / (2 * kAcross);
            const int y = (2 * j + 1) * area.height / (2 * kDown);
            most = std::max(most, ++colours[pixels[y * area.width + x] & 0xffffff]);
        }
    return most * 4 < kAcross * kDown;
}

Area WholeWindow(xcb_connection_t *c, xcb_window_t window)
{
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return geometry ? Area{0, 0, geometry->width, geometry->height} : Area{};
}

// Moves the pointer to a point of the window, and presses and releases the
// first button there.
void Click(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, const Area &at, bool press)
{
    const ReplyPtr<xcb_translate_coordinates_reply_t> point(xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, root, int16_t(at.x), int16_t(at.y)), nullptr));
    if (!point)
        return;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, point->dst_x, point->dst_y,
                        0);
    if (press) {
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
    }
    xcb_flush(c);
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: startup_probe [--click=X,Y --area=X,Y,W,H [--settle=MS] "
                             "[--presses=N] | --shown] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const ConnectionPtr connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damage || !damage->present)
        return 1;
    const ReplyPtr<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, options->program[0], nullptr, nullptr, options->program, environ) != 0)
        return 1;

    // The program's top-level window: the one that names its process, or,
    // for a program that names none, the first with a class.
    xcb_window_t window = XCB_WINDOW_NONE;
    double startup = -1, shown = -1;
    std::vector<double> presses;
    std::optional<Clock::time_point> clicked;
    const auto press = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(options->settleMs));
        clicked = Clock::now();
        Click(c, screen->root, window, *options->click, true);
    };
    const auto done = [&] {
        return options->shown
                   ? shown >= 0
                   : startup >= 0 && int(presses.size()) == (options->click ? options->presses : 0);
    };
    const auto deadline = start + std::chrono::seconds(30);
    while (!done() && Clock::now() < deadline) {
        pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&descriptor, 1, 20);
        bool damaged = false, areaRepainted = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const ReplyPtr<xcb_generic_event_t> owned(event);
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                // Follow every new top-level: the program's own, or a frame.
                const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(c, created->window, XCB_CW_EVENT_MASK, &structure);
            } else if (type == XCB_MAP_NOTIFY && window == XCB_WINDOW_NONE) {
                const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
                const pid_t pid = WindowPid(c, mapped->window, pidAtom);
                if (pid == child || (pid == 0 && HasClass(c, mapped->window))) {
                    window = mapped->window;
                    const xcb_damage_damage_t id = xcb_generate_id(c);
                    xcb_damage_create(c, id, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
                }
            } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
                damaged = true;
                const auto *notify = reinterpret_cast<xcb_damage_notify_event_t *>(event);
                const xcb_rectangle_t &r = notify->area;
                if (options->area && r.x <= options->area->x && r.y <= options->area->y &&
                    r.x + r.width >= options->area->x + options->area->width &&
                    r.y + r.height >= options->area->y + options->area->height)
                    areaRepainted = true;
            }
        }
        xcb_flush(c);
        const Clock::time_point now = Clock::now();
        if (window == XCB_WINDOW_NONE)
            continue;
        if (startup < 0) {
            if (!damaged)
                continue;
            startup = Ms(now - start);
            if (options->click) {
                // The pointer comes to the button as the window shows.
                Click(c, screen->root, window, *options->click, false);
                press();
                if (ShowsPicture(c, window, *options->area))
                    break; // a picture before the press: nothing to measure
                continue;
            }
        }
        // The first press makes the area show a picture; a later one shows
        // the same, and is over once the area is repainted.
        if (clicked &&
            (presses.empty() ? ShowsPicture(c, window, *options->area) : areaRepainted)) {
            presses.push_back(Ms(now - *clicked));
            if (int(presses.size()) < options->presses)
                press();
        }
        if (options->shown && ShowsPicture(c, window, WholeWindow(c, window)))
            shown = Ms(now - start);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (!done())
        return 1;
    if (options->shown) {
        std::printf("%.2f\n", shown);
        return 0;
    }
    std::printf("%.2f", startup);
    for (const double ms : presses)
        std::printf(" %.2f", ms);
    std::printf("\n");
    return 0;
}
