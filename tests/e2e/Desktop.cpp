// SPDX-License-Identifier: MIT

#include "Desktop.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <memory>
#include <stdexcept>
#include <sys/prctl.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

using framework::xcb::ReplyPtr;

// Reads a line that a starting child writes to its standard output: its
// display number or its bus address.
QString FirstLine(QProcess &process, const char *what)
{
    // The line may arrive in pieces, so output is gathered until a newline shows up. The ten
    // seconds apply to each wait for more output, and a child that ends early stops the loop too.
    QByteArray text;
    while (!text.contains('\n') && process.waitForReadyRead(10000))
        text += process.readAllStandardOutput();
    // Reached on a timeout as well as on a child that closed or ended without a full line, so both
    // give the same error. Whatever was read after the newline is dropped.
    if (!text.contains('\n'))
        throw std::runtime_error(std::string(what) + " did not start");
    return QString::fromLatin1(text.left(text.indexOf('\n')).trimmed());
}

} // namespace

// Hands the caller a process that is already running, or throws. The environment is copied at this
// point, so variables a child needs must be inserted before the call.
std::unique_ptr<QProcess> StartChild(const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessEnvironment(environment);
    // Runs in the child between fork and exec. The kernel then kills the child when the thread
    // that started it dies, so a crashed test run, which skips the destructor, leaves no servers
    // behind.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->start();
    if (!process->waitForStarted())
        throw std::runtime_error("cannot start " + program.toStdString());
    return process;
}

// Polls every 10 ms. The condition is tested before the clock, so it runs at least once even with
// a zero timeout, and a slow condition can overrun the deadline because it is never interrupted.
bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(10);
    }
}

// Whether the window manager takes a new window into a frame of its own:
// some name their check window well before they manage anything, and a
// window mapped before they do stays unframed, so each try is a new window.
bool Desktop::ReparentsANewWindow(std::chrono::milliseconds timeout) const
{
    xcb_connection_t *c = connection_.get();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // Checked only between probes. Each probe has a second of its own, so the call can last about
    // a second longer than the timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const xcb_window_t probe = xcb_generate_id(c);
        // Override-redirect is not set, since a window manager leaves such windows alone and the
        // probe would never be framed.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 40, 40, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c, probe);
        const bool framed = WaitUntil(
            [&] {
                // Waiting for the reply also flushes the create and map requests queued above.
                const ReplyPtr<xcb_query_tree_reply_t> tree(
                    xcb_query_tree_reply(c, xcb_query_tree(c, probe), nullptr));
                // A framed window has the frame as its parent instead of the root. A failed query
                // counts as not framed yet.
                return tree && tree->parent != screen->root;
            },
            1s);
        // The probe goes away whether it was framed or not. The flush is needed because no reply
        // is awaited after the destroy request, which could otherwise stay in the buffer.
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        if (framed)
            return true;
    }
    return false;
}

// The names serve error messages and reports; the programs to run are chosen in
// StartWindowManager. Without a default case, compilers can warn about an enumerator that is not
// handled here.
const char *NameOf(WindowManager manager)
{
    switch (manager) {
    case WindowManager::Metacity:
        return "metacity";
    case WindowManager::Mutter:
        return "mutter";
    case WindowManager::KWin:
        return "kwin";
    case WindowManager::Xfwm4:
        return "xfwm4";
    case WindowManager::IceWM:
        return "icewm";
    case WindowManager::Openbox:
        return "openbox";
    case WindowManager::MutterWayland:
        return "mutter_wayland";
    case WindowManager::KWinWayland:
        return "kwin_wayland";
    case WindowManager::GnomeShellWayland:
        return "gnome_shell_wayland";
    case WindowManager::None:
        return "none";
    }
    return "unknown";
}

// Builds the session in order of dependence: X server, connection, bus, window manager. Each step
// adds its address to environment_, from which the later children are started. A step that fails
// throws.
Desktop::Desktop(QSize screen, WindowManager manager) : screen_(screen), manager_(manager)
{
    // The variables removed here would lead children to the session the tests are run from rather
    // than to this one.
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    for (const QString &variable :
         {u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"DBUS_SESSION_BUS_ADDRESS"_s,
          u"XDG_CURRENT_DESKTOP"_s, u"SESSION_MANAGER"_s})
        base.remove(variable);
    // Window managers keep settings and caches: those of this desktop alone.
    base.insert(u"XDG_RUNTIME_DIR"_s, runtime_.path());
    base.insert(u"XDG_CONFIG_HOME"_s, runtime_.filePath(u"config"_s));
    base.insert(u"XDG_CACHE_HOME"_s, runtime_.filePath(u"cache"_s));

    environment_ = base;
    // Here the compositor is both display server and window manager, so that path starts its own
    // bus and makes the connection itself.
    if (OnWayland()) {
        StartWaylandSession();
        return;
    }
    // -displayfd picks a free display number and writes it once it listens.
    server_ = StartChild(u"Xvfb"_s,
                         {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s,
                          u"%1x%2x24"_s.arg(screen.width()).arg(screen.height()), u"-nolisten"_s,
                          u"tcp"_s, u"-noreset"_s},
                         base);
    // Xvfb writes the bare number: "99" becomes ":99".
    environment_.insert(u"DISPLAY"_s, u':' + FirstLine(*server_, "Xvfb"));
    connection_.reset(
        xcb_connect(environment_.value(u"DISPLAY"_s).toLatin1().constData(), nullptr));
    // xcb_connect returns a connection object even when it fails, so the error has to be asked
    // for.
    if (xcb_connection_has_error(connection_.get()))
        throw std::runtime_error("cannot connect to Xvfb");
    // The bus comes before the window manager, which inherits DBUS_SESSION_BUS_ADDRESS only if it
    // is already in environment_.
    StartBus();
    StartWindowManager();
}

// The session's bus, shared by the window manager and the program.
void Desktop::StartBus()
{
    // With --nofork the daemon stays the very process that bus_ tracks, so ending bus_ ends the
    // daemon. Its address goes to descriptor 1, where FirstLine reads it.
    bus_ = StartChild(u"dbus-daemon"_s,
                      {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s,
                       u"--address=unix:path="_s + runtime_.filePath(u"bus"_s)},
                      environment_);
    environment_.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, FirstLine(*bus_, "dbus-daemon"));
}

// The compositor starts XWayland on a free display and runs a session
// command with DISPLAY (and mutter's XAUTHORITY) set: the command writes them
// down for the tests.
void Desktop::StartWaylandSession()
{
    StartBus();
    const QString session = runtime_.filePath(u"session"_s);
    // Writing to a second file and renaming it means the reader below finds either no file or a
    // complete one. The final sleep keeps the session command alive, since KWin is told to exit
    // with it.
    const QString command =
        u"echo \"$DISPLAY $XAUTHORITY\" > %1.new && mv %1.new %1 && exec sleep 100000"_s.arg(
            session);
    const QString size = u"%1x%2"_s.arg(screen_.width()).arg(screen_.height());
    if (manager_ == WindowManager::KWinWayland) {
        // A copy without the file capability that the packaged binary has,
        // which a process that may not gain privileges cannot execute.
        const QString kwin = runtime_.filePath(u"kwin_wayland"_s);
        QFile::copy(u"/usr/bin/kwin_wayland"_s, kwin);
        server_ = StartChild(kwin,
                             {u"--virtual"_s, u"--xwayland"_s, u"--width"_s,
                              QString::number(screen_.width()), u"--height"_s,
                              QString::number(screen_.height()), u"--socket"_s, u"wayland-test"_s,
                              u"--exit-with-session"_s, u"sh -c '"_s + command + u"'"_s},
                             environment_);
    } else if (manager_ == WindowManager::GnomeShellWayland) {
        StartGnomeShell();
    } else {
        server_ = StartChild(u"mutter"_s,
                             {u"--wayland"_s, u"--headless"_s, u"--virtual-monitor"_s, size,
                              u"--wayland-display"_s, u"wayland-test"_s, u"--"_s, u"sh"_s, u"-c"_s,
                              command},
                             environment_);
    }
    // For GNOME Shell the file is already written by StartGnomeShell, so the first look succeeds.
    // The others write it from the session command.
    QStringList variables;
    if (!WaitUntil(
            [&] {
                QFile file(session);
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                // ":1 /run/auth" splits into the display and the authority file. With no
                // authority, ":1 " is simplified to ":1", and value(1) below gives an empty
                // string.
                variables = QString::fromLocal8Bit(file.readAll()).simplified().split(u' ');
                return true;
            },
            60s))
        throw std::runtime_error(std::string(NameOf(manager_)) +
                                 " started no XWayland: " + WindowManagerReport().toStdString());
    environment_.insert(u"DISPLAY"_s, variables.value(0));
    if (!variables.value(1).isEmpty())
        environment_.insert(u"XAUTHORITY"_s, variables.value(1));
    // The program decides for itself between XWayland and Wayland.
    environment_.insert(u"WAYLAND_DISPLAY"_s, u"wayland-test"_s);
    // xcb_connect looks for the authority file through this process's own environment, not
    // environment_, so the variable is set just for the call.
    qputenv("XAUTHORITY", variables.value(1).toLocal8Bit());
    connection_.reset(xcb_connect(variables.value(0).toLatin1().constData(), nullptr));
    qunsetenv("XAUTHORITY");
    if (xcb_connection_has_error(connection_.get()))
        throw std::runtime_error("cannot connect to XWayland");
    WaitUntilManaging(QString::fromLatin1(NameOf(manager_)));
}

// Unlike ReplaceWindowManager, leaves replacing_ unset, so no running manager is handed over and
// the call returns only once the new one frames windows.
void Desktop::StartWindowManager(WindowManager manager)
{
    manager_ = manager;
    StartWindowManager();
}

// SIGKILL gives the manager no chance to tidy up after itself. It must have been started by
// StartWindowManager: with None or a Wayland compositor windowManager_ is not set.
void Desktop::KillWindowManager()
{
    windowManager_->kill();
    windowManager_->waitForFinished(3000);
}

void Desktop::StartWindowManager()
{
    QString program;
    QStringList arguments;
    switch (manager_) {
    case WindowManager::Metacity:
        program = u"metacity"_s;
        arguments = {u"--sm-disable"_s};
        break;
    case WindowManager::Mutter:
        program = u"mutter"_s;
        arguments = {u"--x11"_s, u"--replace"_s, u"--sm-disable"_s};
        break;
    case WindowManager::KWin:
        // The path is fixed at build time; when it is empty, KWin runs without this helper
        // process.
        if (!QStringLiteral(OVERLAY_KGLOBALACCELD).isEmpty())
            shortcuts_ = StartChild(QStringLiteral(OVERLAY_KGLOBALACCELD), {}, environment_);
        program = u"kwin_x11"_s;
        arguments = {u"--replace"_s};
        break;
    case WindowManager::Xfwm4:
        // Its settings come from xfconfd, which the bus starts.
        program = u"xfwm4"_s;
        arguments = {u"--replace"_s, u"--compositor=off"_s};
        break;
    case WindowManager::IceWM:
        program = u"icewm"_s;
        break;
    case WindowManager::Openbox:
        program = u"openbox"_s;
        break;
    // Nothing to start: a compositor already runs as server_, and None means no manager at all.
    case WindowManager::MutterWayland:
    case WindowManager::KWinWayland:
    case WindowManager::GnomeShellWayland:
    case WindowManager::None:
        return;
    }
    // Metacity, IceWM and Openbox get the option only when taking over from another manager; the
    // rest already have it, and the test avoids passing it twice.
    if (replacing_ && !arguments.contains(u"--replace"_s))
        arguments.append(u"--replace"_s);
    windowManager_ = StartChild(program, arguments, environment_);
    // During a replacement the old manager may still be framing windows, so ReplaceWindowManager
    // does the waiting itself once that one has ended.
    if (!replacing_)
        WaitUntilManaging(program);
}

bool Desktop::ReplaceWindowManager(WindowManager manager)
{
    // Moved out first, because assigning the new process to windowManager_ would destroy the old
    // QProcess and kill it, instead of letting it give way to --replace.
    const std::unique_ptr<QProcess> old = std::move(windowManager_);
    manager_ = manager;
    replacing_ = true;
    StartWindowManager();
    replacing_ = false;
    // Until the old one has ended, it may be the one that frames the probe.
    // Its name on the root is no sign: metacity, leaving, deletes the one
    // mutter has just written.
    if (!old->waitForFinished(20000))
        return false;
    // With the old manager gone, a framed probe can only be the work of the new one.
    if (!ReparentsANewWindow(30s))
        throw std::runtime_error(
            std::string(NameOf(manager)) +
            " did not start managing windows: " + WindowManagerReport().toStdString());
    return true;
}

// The program name is used only in the error message. Probing starts after the check window is
// named, and an xprop that fails makes Tool throw, which ends the wait at once.
void Desktop::WaitUntilManaging(const QString &program)
{
    // Ready once it names its check window on the root and frames a window.
    const bool named = WaitUntil(
        [this] {
            return Tool(u"xprop"_s, {u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s})
                .contains(u"window id"_s);
        },
        30s);
    if (!named || !ReparentsANewWindow(30s))
        throw std::runtime_error(program.toStdString() + " did not start managing windows: " +
                                 WindowManagerReport().toStdString());
}

// Ends clients before what they depend on: settings daemon and window manager first, then the
// session bus, then the server. Each gets three seconds after SIGTERM before SIGKILL. For a child
// that has already ended, waitForFinished returns false immediately, so it costs no delay.
Desktop::~Desktop()
{
    for (auto *process : {xsettings_.get(), windowManager_.get(), shortcuts_.get(), bus_.get(),
                          server_.get(), systemBus_.get()}) {
        if (!process)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

// Runs a program to its end inside the session and returns its standard output. A nonzero exit, a
// crash or more than 20 seconds throws; a program that cannot be started is reported as not
// finished.
QString Desktop::Tool(const QString &program, const QStringList &arguments) const
{
    QProcess process;
    process.setProcessEnvironment(environment_);
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        throw std::runtime_error((program + u' ' + arguments.join(u' ')).toStdString() +
                                 " did not finish");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error((program + u' ' + arguments.join(u' ')).toStdString() +
                                 " failed: " + process.readAllStandardError().toStdString());
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

namespace {

// Xvfb's and XWayland's 24-bit pixels are held in 32 bits, blue first.
QImage ImageOf(xcb_connection_t *c, xcb_drawable_t drawable, QSize size)
{
    // The plane mask ~0u asks for all bits of each pixel.
    const ReplyPtr<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, 0, 0,
                                          uint16_t(size.width()), uint16_t(size.height()), ~0u),
                            nullptr));
    // The copy below relies on four bytes a pixel, no padding between rows and blue first: 800x600
    // must give exactly 1,920,000 bytes. Any other layout, or a refused request, gives a null
    // image.
    if (!reply || (reply->depth != 24 && reply->depth != 32) ||
        xcb_get_image_data_length(reply.get()) != size.width() * size.height() * 4 ||
        xcb_get_setup(c)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return {};
    QImage image(size, QImage::Format_RGB32);
    const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(reply.get()));
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        // The top byte carries no dependable alpha at depth 24, so it is forced opaque: 0x00336699
        // becomes 0xff336699.
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | pixels[y * size.width() + x];
    }
    return image;
}

} // namespace

// Read straight from the server: ImageMagick's import takes the better
// part of a second under a compositing window manager.
QImage Desktop::Screenshot() const
{
    // The compositor's output is not drawn on XWayland's root window, so callers get a null image
    // here and must check for it.
    if (OnWayland())
        return {};
    xcb_connection_t *c = connection_.get();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    QImage image =
        ImageOf(c, screen->root, QSize(screen->width_in_pixels, screen->height_in_pixels));
    if (image.isNull())
        throw std::runtime_error("cannot read the screen");
    return image;
}

// Takes the id as text, in hexadecimal with 0x or in decimal. Unlike Screenshot, it returns a null
// image on failure, as for a window that is gone or not viewable, whose contents X refuses to
// read.
QImage Desktop::WindowImage(const QString &window) const
{
    xcb_connection_t *c = connection_.get();
    const auto id = static_cast<xcb_window_t>(window.toUInt(nullptr, 0));
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!geometry)
        return {};
    return ImageOf(c, id, QSize(geometry->width, geometry->height));
}

// Asks the window's client to repaint without changing what is on the screen. Does nothing if the
// window no longer exists.
void Desktop::Expose(const QString &window) const
{
    xcb_connection_t *c = connection_.get();
    const auto id = static_cast<xcb_window_t>(window.toUInt(nullptr, 0));
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!geometry)
        return;
    // Zeroed fields matter: x and y of 0 make the area start at the corner, and a count of 0 marks
    // the last event of a series, on which many clients wait before painting.
    xcb_expose_event_t expose{};
    expose.response_type = XCB_EXPOSE;
    expose.window = id;
    expose.width = geometry->width;
    expose.height = geometry->height;
    xcb_send_event(c, false, id, XCB_EVENT_MASK_EXPOSURE, reinterpret_cast<const char *>(&expose));
    xcb_flush(c);
}

// Cuts off the display abruptly, so its clients lose their connection, connection_ included. On
// Wayland this is the compositor itself. The ended process stays in server_ for the destructor.
void Desktop::EndServer()
{
    server_->kill();
    server_->waitForFinished(3000);
}

// Reading the error output consumes it, so a second report holds only what was written since. With
// no manager process the report says that it has ended and quotes nothing.
QString Desktop::WindowManagerReport() const
{
    const QString name = QString::fromLatin1(NameOf(manager_));
    QProcess *manager = OnWayland() ? server_.get() : windowManager_.get();
    const bool running = manager && manager->state() == QProcess::Running;
    return name + (running ? u" is running"_s : u" has ended"_s) + u"; it said:\n"_s +
           (manager ? QString::fromLocal8Bit(manager->readAllStandardError()) : QString());
}

// GNOME Shell runs no session command: it names the display XWayland will
// serve, which starts on the first X client, and the X authority file it
// made. It wants a system bus, on which it finds no logind: one of the
// session's own.
void Desktop::StartGnomeShell()
{
    const QString systemBus = runtime_.filePath(u"system_bus"_s);
    systemBus_ = StartChild(u"dbus-daemon"_s,
                            {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s,
                             u"--address=unix:path="_s + systemBus},
                            environment_);
    // A copy, so that only the shell is pointed at this system bus and later children are not.
    QProcessEnvironment shell = environment_;
    shell.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, FirstLine(*systemBus_, "dbus-daemon"));
    server_ = StartChild(u"gnome-shell"_s,
                         {u"--wayland"_s, u"--headless"_s, u"--virtual-monitor"_s,
                          u"%1x%2"_s.arg(screen_.width()).arg(screen_.height()),
                          u"--wayland-display"_s, u"wayland-test"_s},
                         shell);
    // The output is accumulated because the line looked for may be split between reads. It also
    // serves as the error text below.
    QString said;
    QString display;
    WaitUntil(
        [&] {
            server_->waitForReadyRead(100);
            said += QString::fromLocal8Bit(server_->readAllStandardError());
            const auto found =
                QRegularExpression(u"Using public X11 display (:[0-9]+)"_s).match(said);
            display = found.captured(1);
            // Stops early if the shell ends; display is then empty and the check further down
            // throws.
            return !display.isEmpty() || server_->state() != QProcess::Running;
        },
        60s);
    QStringList authority;
    // The result is ignored on purpose: without a file after five seconds, the display is passed
    // on alone. QDir::Hidden is needed because the name starts with a dot.
    WaitUntil(
        [&] {
            authority = QDir(runtime_.path())
                            .entryList({u".mutter-Xwaylandauth.*"_s}, QDir::Files | QDir::Hidden);
            return !authority.isEmpty();
        },
        5s);
    // It starts in the overview, as after a login, which holds the keyboard:
    // a user's first window closes it, and so does this.
    const bool left = WaitUntil([&] { return LeaveOverview(); }, 30s);
    QFile session(runtime_.filePath(u"session"_s));
    if (display.isEmpty() || !left || !session.open(QIODevice::WriteOnly))
        throw std::runtime_error("GNOME Shell started no XWayland: " + said.toStdString());
    // The same "display authority" form that the session command writes, so StartWaylandSession
    // reads both alike. The file is closed on return, before it is read.
    session.write(
        (display + u' ' + (authority.isEmpty() ? QString() : runtime_.filePath(authority.front())))
            .toLocal8Bit());
}

// False means try again: the call fails until the shell answers on the bus, so Tool's exception is
// turned into a result that WaitUntil can poll.
bool Desktop::LeaveOverview() const
{
    try {
        Tool(u"gdbus"_s,
             {u"call"_s, u"--session"_s, u"--dest"_s, u"org.gnome.Shell"_s, u"--object-path"_s,
              u"/org/gnome/Shell"_s, u"--method"_s, u"org.freedesktop.DBus.Properties.Set"_s,
              u"org.gnome.Shell"_s, u"OverviewActive"_s, u"<false>"_s});
        return true;
    } catch (const std::runtime_error &) {
        return false;
    }
}

// Returns false where the daemon is not installed, leaving the layout untouched. The setting is
// written before the daemon first starts, and later calls reuse the running daemon.
bool Desktop::UseGnomeTitleBarLayout(const QString &layout)
{
    const QString daemon = u"/usr/libexec/gsd-xsettings"_s;
    if (!QFile::exists(daemon))
        return false;
    Tool(u"gsettings"_s,
         {u"set"_s, u"org.gnome.desktop.wm.preferences"_s, u"button-layout"_s, layout});
    if (!xsettings_)
        xsettings_ = StartChild(daemon, {}, environment_);
    // GTK hears of the layout once the daemon owns the settings' selection.
    xcb_connection_t *c = connection_.get();
    const xcb_atom_t selection = framework::xcb::Atom(c, "_XSETTINGS_S0");
    // On later calls the selection already has an owner, so this passes at once and does not show
    // that a changed layout has been taken up.
    const bool owned = WaitUntil([&] {
        const ReplyPtr<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
        return owner && owner->owner != XCB_WINDOW_NONE;
    });
    if (!owned)
        throw std::runtime_error("GNOME's settings daemon did not start: " +
                                 xsettings_->readAllStandardError().toStdString());
    return true;
}

// Gives the direct parent as the frame, with its id in the "0x..." form that WindowImage accepts.
// Nothing is returned for a window that is unframed or gone.
std::optional<Desktop::FrameWindow> Desktop::FrameOf(const QString &window) const
{
    xcb_connection_t *c = connection_.get();
    const auto id = static_cast<xcb_window_t>(window.toUInt(nullptr, 0));
    const ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr));
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr));
    if (!tree || !geometry || tree->parent == tree->root)
        return std::nullopt;
    // X gives a window's position relative to its parent, so this is the offset inside the frame:
    // (8, 30) would mean 8 pixels of border and 30 of title bar.
    return FrameWindow{u"0x"_s + QString::number(tree->parent, 16),
                       QPoint(geometry->x, geometry->y)};
}
