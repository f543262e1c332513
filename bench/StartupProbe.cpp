// SPDX-License-Identifier: MIT

// Times a program from its start to the first paint of its top-level
// window, on the X server in DISPLAY: the window's first Damage event after
// it is mapped. Prints milliseconds, then ends the program.
//
//   startup_probe PROGRAM [ARGUMENTS...]
#include "x11/Xcb.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

extern char **environ;

namespace {

using framework::xcb::Atom;
using framework::xcb::ConnectionPtr;
using framework::xcb::Property;
using framework::xcb::PropertyItems;
using framework::xcb::ReplyPtr;

// Gives 0 unless the property holds exactly one 32-bit item, so a window without a pid never
// equals the spawned child, whose pid is positive.
pid_t WindowPid(xcb_connection_t *c, xcb_window_t window, xcb_atom_t pidAtom)
{
    const auto reply = Property(c, window, pidAtom, XCB_ATOM_CARDINAL, 1);
    const auto pid = PropertyItems<uint32_t>(reply);
    return pid.size() == 1 ? pid_t(pid[0]) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_probe PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    // A null display name makes XCB take the one in DISPLAY. xcb_connect gives a connection object
    // even on failure, hence the separate error check.
    const ConnectionPtr connection(xcb_connect(nullptr, nullptr));
    xcb_connection_t *c = connection.get();
    if (xcb_connection_has_error(c))
        return 1;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damage || !damage->present)
        return 1;
    // The extension expects the client to negotiate a version before it makes other damage
    // requests; the reply's contents are not used.
    const ReplyPtr<xcb_damage_query_version_reply_t> version(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const xcb_atom_t pidAtom = Atom(c, "_NET_WM_PID");
    // Selected on the root and flushed before the program is spawned, so that the creation of its
    // first window is not missed.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    // argv + 1 serves as the program's own argument list, since argv ends with a null pointer.
    // Failure comes back as a non-zero error number.
    if (posix_spawnp(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0)
        return 1;

    double elapsed = -1;
    const auto deadline = start + std::chrono::seconds(30);
    while (elapsed < 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd descriptor{xcb_get_file_descriptor(c), POLLIN, 0};
        // Wakes after at most 100 ms even without events, so that the 30-second deadline is
        // checked again.
        poll(&descriptor, 1, 100);
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const ReplyPtr<xcb_generic_event_t> owned(event);
            // The top bit only marks events sent by another client, so it is masked off before the
            // type is compared.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                // Follow every new top-level: the program's own, or a frame.
                const auto *created = reinterpret_cast<xcb_create_notify_event_t *>(event);
                const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                // A window manager may move the window into a frame, after which the root no
                // longer reports its mapping. Selecting on the window itself still delivers the
                // MapNotify.
                xcb_change_window_attributes(c, created->window, XCB_CW_EVENT_MASK, &structure);
            } else if (type == XCB_MAP_NOTIFY) {
                const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
                if (WindowPid(c, mapped->window, pidAtom) == child) {
                    const xcb_damage_damage_t id = xcb_generate_id(c);
                    // At this level the server reports when the damage goes from empty to
                    // non-empty, and the first report is all that is needed.
                    xcb_damage_create(c, id, mapped->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                }
            } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
                elapsed = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - start)
                              .count();
                // Leaves only the inner loop; the outer one ends because elapsed is no longer
                // negative.
                break;
            }
            // Sends the requests queued by the branches above, which could otherwise sit in the
            // buffer while poll waits.
            xcb_flush(c);
        }
    }
    // Reached after a timeout too, so the program is ended and reaped whether or not it painted.
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (elapsed < 0)
        return 1;
    std::printf("%.2f\n", elapsed);
    return 0;
}
