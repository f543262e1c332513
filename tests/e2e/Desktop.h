// SPDX-License-Identifier: MIT

#pragma once

#include "x11/Xcb.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

// Starts a child process that dies with the test, even when the test itself
// is killed.
std::unique_ptr<QProcess> StartChild(const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &environment);

// Checks a condition until it holds or the time is up; true if it held.
bool WaitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 10s);

enum class WindowManager
{
    Metacity,
    Mutter,
    KWin,
    Xfwm4,
    IceWM,
    Openbox,
    // Wayland sessions, whose compositor runs XWayland and manages its
    // windows: GNOME's and Plasma's defaults.
    MutterWayland,
    KWinWayland,
    // GNOME's own session: GNOME Shell, which is mutter with GNOME's shell.
    GnomeShellWayland,
    // A bare X server, for a window manager started later.
    None
};

// The name it goes by in the suite's test names.
const char *NameOf(WindowManager manager);

// A real X server on a free display with a session bus, managed by a real
// window manager: Xvfb, or XWayland in a headless Wayland session whose
// compositor is the window manager. All end with this object.
class Desktop
{
public:
    explicit Desktop(QSize screen, WindowManager manager = WindowManager::Metacity);
    ~Desktop();

    QSize Screen() const { return screen_; }
    WindowManager Manager() const { return manager_; }
    const QProcessEnvironment &Environment() const { return environment_; }

    // Runs an X client tool on this display; its standard output. Throws when
    // it fails or does not finish in time.
    QString Tool(const QString &program, const QStringList &arguments) const;

    bool OnWayland() const
    {
        return manager_ == WindowManager::MutterWayland || manager_ == WindowManager::KWinWayland ||
               manager_ == WindowManager::GnomeShellWayland;
    }

    // What the screen shows; none under Wayland, whose compositor shows the
    // windows outside the X server.
    QImage Screenshot() const;
    // What a window holds itself, whatever the screen shows of it.
    QImage WindowImage(const QString &window) const;
    // Has the window's client draw it all again, as after an Expose.
    void Expose(const QString &window) const;

    // Ends the window manager at once, as when it crashes, and starts it
    // again, under X11.
    void KillWindowManager();
    void StartWindowManager(WindowManager manager);

    // Starts another window manager with --replace, as a user switching
    // window managers does: the running one hands its windows over through
    // ICCCM's WM_S0 selection and ends. False when it does not end.
    bool ReplaceWindowManager(WindowManager manager);

    // Ends the X server at once, as when a session ends or a forwarded
    // display drops; its clients lose their connection.
    void EndServer();

    // Whether the window manager still runs, and what it said: for the
    // report of a failed check.
    QString WindowManagerReport() const;

    // Sets GNOME's title-bar layout (org.gnome.desktop.wm.preferences
    // button-layout) and runs GNOME's settings daemon for X11 programs,
    // which hands it on to GTK as Gtk/DecorationLayout; false where that
    // daemon is not installed.
    bool UseGnomeTitleBarLayout(const QString &layout);
    // The X window of the frame around a client window, with the client
    // area's place in it; none when the window is not framed.
    struct FrameWindow
    {
        QString id;
        QPoint client;
    };
    std::optional<FrameWindow> FrameOf(const QString &window) const;

    // Closes GNOME Shell's overview, which holds the pointer and keyboard
    // and leaves a request to activate a window unanswered: it opens as the
    // session starts, and again when the last window on the screen is
    // minimised. False where no GNOME Shell answers.
    bool LeaveOverview() const;

private:
    void StartWindowManager();
    void StartBus();
    void StartWaylandSession();
    void StartGnomeShell();
    void WaitUntilManaging(const QString &program);
    bool ReparentsANewWindow(std::chrono::milliseconds timeout) const;

    QSize screen_;
    WindowManager manager_;
    QTemporaryDir runtime_;
    QProcessEnvironment environment_;
    std::unique_ptr<QProcess> server_;
    framework::xcb::ConnectionPtr connection_;
    std::unique_ptr<QProcess> bus_;
    std::unique_ptr<QProcess> windowManager_;
    // Plasma 6's global shortcut daemon, under KWin where it exists.
    std::unique_ptr<QProcess> shortcuts_;
    // GNOME's settings daemon for X11 programs, once asked for.
    std::unique_ptr<QProcess> xsettings_;
    // A session's own system bus, for GNOME Shell.
    std::unique_ptr<QProcess> systemBus_;
    bool replacing_ = false; // the next window manager starts with --replace
};
