// SPDX-License-Identifier: MIT

#pragma once

#include "Program.h"

#include <QRect>

#include <optional>
#include <ostream>
#include <vector>

// What a press on a button of a window's title bar did.
enum class Press
{
    Nothing,
    Minimised,
    Maximised,
    Closed
};
const char *NameOf(Press press);
inline void PrintTo(Press press, std::ostream *out)
{
    *out << NameOf(press);
}

// The title bar that the window manager drew over a window, read from the
// frame window itself (a Wayland compositor shows XWayland's windows
// outside the X server), and where its buttons are: each a run of columns
// that hold a glyph, apart from the title at the middle, in the frame
// window's pixels, left to right.
struct TitleBar
{
    QImage pixels; // the frame window's
    QRect bar;     // the title bar in it
    std::vector<QRect> buttons;
    bool drawnByMutterFrames; // mutter 48's GTK frames client drew it
};
TitleBar TitleBarOf(const Desktop &desktop, const QString &window);

// Clicks a button of the window's title bar (a rectangle of TitleBar's
// buttons); clicks the rightmost, the close box, once the title bar holds
// still, false when it shows none.
void PressTitleBarButton(const Desktop &desktop, const QString &window, const QRect &button);
bool PressCloseBox(const Desktop &desktop, const QString &window);

// Whether the window's frame is one of mutter 48's GTK frames client.
bool InMutterFrames(const Desktop &desktop, const QString &window);

// The window's Motif hints as xprop shows them for the form's close box:
// with minimise and maximise allowed too in mutter 48's GTK frames, which
// draw them whatever the hints say.
QString ExpectedMotifHints(const Desktop &desktop, const QString &window);

// Starts the program once for each button that its main window's title bar
// shows (or, with `errorBox`, the title bar of the error box that a press of
// its button brings up, the picture missing), presses that one button and
// tells what it did, left to right: minimised where the program's window is,
// and the error box with it. Where the error box's button minimised it,
// restores the window and tells whether the box came back, still modal, and
// then closed by its close box. The first title bar is kept as `screenshot`
// in the screenshots' folder.
struct TitleBarPresses
{
    TitleBar first;
    std::vector<Press> presses;
    std::optional<bool> boxBackWithTheWindow;
};
TitleBarPresses PressEachTitleBarButton(const Desktop &desktop, const QString &executable,
                                        bool errorBox, const QString &screenshot);

// The layout that asks for every button, as many users set it (and other
// desktops have it by default).
inline constexpr char16_t kEveryTitleBarButton[] = u"appmenu:minimize,maximize,close";

// Presses each button of the main window's and the error box's title bars
// and checks that each does something: under mutter 48's GTK frames the
// three that the layout asks for, elsewhere the close box alone. The
// minimise that mutter 48's frames draw on the error box, which mutter
// refuses for any window but a normal one, minimises the program, and
// restoring its window shows the box again (docs/desktops.md). `name` names
// the screenshots kept of the title bars.
void ExpectEveryTitleBarButtonToWork(const Desktop &desktop, const QString &executable,
                                     const QString &name);
