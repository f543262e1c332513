// SPDX-License-Identifier: MIT

#include "TitleBar.h"

#include <QDir>
#include <QThread>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

// Finds the buttons in a window's title bar from the pixels of its frame, presses them with
// xdotool and reports what each press did. TitleBarOf turns a frame image into button rectangles,
// SettledTitleBarOf repeats it until the drawing holds still, and PressTitleBarButton maps a
// rectangle back to the screen. PressEachTitleBarButton starts the program anew for each button
// and records one Press for it, and ExpectEveryTitleBarButtonToWork compares those lists with the
// buttons expected for the kind of frame. Window state is read from the text that xprop and
// xwininfo print, so the code depends on their wording.
const char *NameOf(Press press)
{
    switch (press) {
    case Press::Nothing:
        return "nothing";
    case Press::Minimised:
        return "minimised";
    case Press::Maximised:
        return "maximised";
    case Press::Closed:
        return "closed";
    }
    return "unknown";
}

namespace {

int TitleHeight(const Desktop &desktop, const QString &window)
{
    const QString text = desktop.Tool(u"xprop"_s, {u"-id"_s, window, u"_NET_FRAME_EXTENTS"_s});
    // The extents come as left, right, top, bottom: from "= 0, 0, 37, 0" the third value gives 37.
    // Without the property there is no such list, and the 0 returned makes TitleBarOf throw.
    const QStringList values = text.section(u'=', 1).split(u',');
    return values.size() == 4 ? values[2].trimmed().toInt() : 0;
}

// A glyph's pixels stand out from the title bar's own, which may shade from
// row to row: each row's commonest grey is its background.
std::vector<bool> InkedColumns(const QImage &image, const QRect &bar)
{
    std::vector<bool> inked(bar.width(), false);
    // The outermost rows hold the frame's edge and its rounded corners.
    for (int y = bar.top() + 4; y <= bar.bottom() - 4; ++y) {
        std::array<int, 256> counts{};
        for (int x = bar.left(); x <= bar.right(); ++x)
            ++counts[qGray(image.pixel(x, y))];
        const int background = int(std::ranges::max_element(counts) - counts.begin());
        // One pixel more than 60 greys from its row's background is enough to ink the column: on a
        // background of 240, a 180 does not count and a 179 does.
        for (int x = bar.left(); x <= bar.right(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - background) > 60)
                inked[x - bar.left()] = true;
    }
    return inked;
}

} // namespace

bool InMutterFrames(const Desktop &desktop, const QString &window)
{
    const std::optional<Desktop::FrameWindow> frame = desktop.FrameOf(window);
    return frame && desktop.Tool(u"xprop"_s, {u"-id"_s, frame->id, u"WM_CLASS"_s})
                        .contains(u"\"mutter-x11-frames\""_s);
}

QString ExpectedMotifHints(const Desktop &desktop, const QString &window)
{
    return InMutterFrames(desktop, window) ? u"= 0x3, 0x3e, 0x7e, 0x0, 0x0"_s
                                           : u"= 0x3, 0x26, 0x1e, 0x0, 0x0"_s;
}

TitleBar TitleBarOf(const Desktop &desktop, const QString &window)
{
    const std::optional<Desktop::FrameWindow> frame = desktop.FrameOf(window);
    const int height = TitleHeight(desktop, window);
    if (!frame || height <= 8)
        throw std::runtime_error("the window has no frame with a title bar");
    TitleBar title;
    title.pixels = desktop.WindowImage(frame->id);
    const QString width = desktop.Tool(u"xwininfo"_s, {u"-id"_s, window})
                              .section(u"Width:"_s, 1)
                              .section(u'\n', 0, 0)
                              .trimmed();
    // The bar lies directly above the client area, in the frame image's coordinates: a client at
    // (10, 47) under a 37-pixel title gives a bar that starts at y = 10. The width is the
    // client's, so side borders stay out.
    title.bar = QRect(frame->client.x(), frame->client.y() - height, width.toInt(), height);
    if (title.pixels.isNull() || !title.pixels.rect().contains(title.bar))
        throw std::runtime_error("cannot read the frame's pixels");
    title.drawnByMutterFrames = InMutterFrames(desktop, window);

    // Runs of inked columns, a gap of a few columns inside a glyph or a word.
    const std::vector<bool> inked = InkedColumns(title.pixels, title.bar);
    std::vector<std::pair<int, int>> runs; // first and last column
    for (int x = 0; x < int(inked.size()); ++x) {
        if (!inked[x])
            continue;
        // Up to three blank columns are bridged: ink at 10 and 14 is one run, at 10 and 15 two.
        if (!runs.empty() && x - runs.back().second <= 4)
            runs.back().second = x;
        else
            runs.emplace_back(x, x);
    }
    const int middle = title.bar.width() / 2;
    for (const auto &[first, last] : runs) {
        // With a bar 300 wide and 37 high, a run that touches columns 113 to 187 is taken for the
        // caption, and one that touches the outer three columns at either side for the frame's
        // edge. A run wider than the bar is high is no button either.
        const bool caption = first <= middle + height && last >= middle - height;
        const bool edge = first < 3 || last >= title.bar.width() - 3;
        if (caption || edge || last - first + 1 > height)
            continue;
        // Runs come in rising column order, so the buttons do too; PressCloseBox relies on this
        // when it takes the last one.
        title.buttons.push_back(
            QRect(title.bar.left() + first, title.bar.top(), last - first + 1, height));
    }
    return title;
}

namespace {

QPoint CornerOnScreen(const Desktop &desktop, const QString &window)
{
    const QString info = desktop.Tool(u"xwininfo"_s, {u"-id"_s, window});
    const auto field = [&](const QString &name) {
        return info.section(name + u':', 1).section(u'\n', 0, 0).trimmed().toInt();
    };
    return {field(u"Absolute upper-left X"_s), field(u"Absolute upper-left Y"_s)};
}

bool Minimised(const Desktop &desktop, const QString &window)
{
    return desktop.Tool(u"xprop"_s, {u"-id"_s, window, u"WM_STATE"_s})
        .contains(u"window state: Iconic"_s);
}

bool Maximised(const Desktop &desktop, const QString &window)
{
    // The match covers both the _VERT and the _HORZ state, so either alone counts as maximised.
    return desktop.Tool(u"xprop"_s, {u"-id"_s, window, u"_NET_WM_STATE"_s})
        .contains(u"_NET_WM_STATE_MAXIMIZED"_s);
}

} // namespace

namespace {

// The frame may be drawn a moment after the window shows, and its buttons
// as the layout reaches it: the same twice in a row.
TitleBar SettledTitleBarOf(const Desktop &desktop, const QString &window)
{
    TitleBar title;
    // The result is not looked at: on a timeout the last reading is returned, perhaps without
    // buttons, and callers must allow for that.
    WaitUntil(
        [&] {
            const TitleBar before = TitleBarOf(desktop, window);
            QThread::msleep(300);
            title = TitleBarOf(desktop, window);
            return !title.buttons.empty() && title.pixels == before.pixels;
        },
        5s);
    return title;
}

// Restores the program's window as a task switcher does
// (_NET_ACTIVE_WINDOW): whether the error box minimised with it shows again,
// still modal, and its close box then closes it. GNOME Shell shows its
// overview once the screen holds no window, as a user would leave it.
bool ComesBackWithTheWindow(const Desktop &desktop, const Program &program, const QString &box)
{
    if (desktop.Manager() == WindowManager::GnomeShellWayland &&
        !WaitUntil([&] { return desktop.LeaveOverview(); }, 3s))
        return false;
    desktop.Tool(u"xdotool"_s, {u"windowactivate"_s, program.Window()});
    if (!WaitUntil(
            [&] { return !Minimised(desktop, program.Window()) && !Minimised(desktop, box); }, 3s))
        return false;
    const QString state = desktop.Tool(u"xprop"_s, {u"-id"_s, box, u"_NET_WM_STATE"_s});
    // Evaluated in order: the close box is pressed only if the error box is still modal, and its
    // going is waited for only after a press.
    return state.contains(u"_NET_WM_STATE_MODAL"_s) && PressCloseBox(desktop, box) &&
           WaitUntil([&] { return program.WindowsTitled(u"overlay"_s).isEmpty(); }, 3s);
}

} // namespace

void PressTitleBarButton(const Desktop &desktop, const QString &window, const QRect &button)
{
    const std::optional<Desktop::FrameWindow> frame = desktop.FrameOf(window);
    if (!frame)
        throw std::runtime_error("the window has no frame");
    // The button is in frame image coordinates, so the frame's origin on screen is needed: the
    // client's corner less its offset in the frame. A client at (110, 147) with offset (10, 47)
    // puts the frame at (100, 100), and a button centred on (280, 28) is clicked at (380, 128).
    const QPoint point = CornerOnScreen(desktop, window) - frame->client + button.center();
    desktop.Tool(u"xdotool"_s, {u"mousemove"_s, QString::number(point.x()),
                                QString::number(point.y()), u"click"_s, u"1"_s});
}

bool PressCloseBox(const Desktop &desktop, const QString &window)
{
    const TitleBar title = SettledTitleBarOf(desktop, window);
    if (title.buttons.empty())
        return false;
    // The rightmost button is taken for the close box. True says that it was clicked, not that the
    // window closed.
    PressTitleBarButton(desktop, window, title.buttons.back());
    return true;
}

TitleBarPresses PressEachTitleBarButton(const Desktop &desktop, const QString &executable,
                                        bool errorBox, const QString &screenshot)
{
    TitleBarPresses result;
    // A press may close or change the window, so each button gets a fresh program. The loop ends
    // at the first index without a button: three buttons mean four starts, the last only to find
    // none left.
    for (std::size_t button = 0;; ++button) {
        Program program(desktop, executable);
        QString window = program.Window();
        if (errorBox) {
            program.ClickClient(Program::kButtonCentre);
            QStringList boxes;
            if (!WaitUntil(
                    [&] { return !(boxes = program.WindowsTitled(u"overlay"_s)).isEmpty(); }))
                throw std::runtime_error("no error box");
            window = boxes.front();
        }
        const TitleBar title = SettledTitleBarOf(desktop, window);
        if (button == 0) {
            result.first = title;
            const QString dir = QStringLiteral(OVERLAY_SCREENSHOTS);
            QDir().mkpath(dir);
            title.pixels.copy(title.bar).save(dir + u'/' + screenshot);
        }
        if (button >= title.buttons.size())
            return result;
        PressTitleBarButton(desktop, window, title.buttons[button]);
        Press press = Press::Nothing;
        // Minimised is tested before the box's absence, or a box unmapped on minimising could pass
        // for closed. If nothing is seen within 3 seconds, press stays Nothing and is recorded as
        // such, so the list keeps one entry for each button.
        WaitUntil(
            [&] {
                // Minimised is the program's window, and the error box with
                // it, which a window manager may unmap as it hides it.
                if (!errorBox && program.WaitForExit(0ms) == 0)
                    press = Press::Closed;
                else if (Minimised(desktop, program.Window()) &&
                         (!errorBox || Minimised(desktop, window)))
                    press = Press::Minimised;
                else if (errorBox && program.WindowsTitled(u"overlay"_s).isEmpty())
                    press = Press::Closed;
                else if (Maximised(desktop, window))
                    press = Press::Maximised;
                return press != Press::Nothing;
            },
            3s);
        result.presses.push_back(press);
        if (errorBox && press == Press::Minimised)
            result.boxBackWithTheWindow = ComesBackWithTheWindow(desktop, program, window);
    }
}

void ExpectEveryTitleBarButtonToWork(const Desktop &desktop, const QString &executable,
                                     const QString &name)
{
    // mutter 43 draws its frames itself, and in a Wayland session takes their
    // input from its own devices, not through the X server: what they show
    // is checked, not pressed.
    {
        // This program lives in a block of its own, so that the object is gone before
        // PressEachTitleBarButton starts others.
        const Program program(desktop, executable);
        if (desktop.OnWayland() && !InMutterFrames(desktop, program.Window())) {
            const TitleBar title = SettledTitleBarOf(desktop, program.Window());
            title.pixels.copy(title.bar).save(QStringLiteral(OVERLAY_SCREENSHOTS) + u'/' + name +
                                              u"-title-bar.png"_s);
            EXPECT_EQ(title.buttons.size(), 1u) << "the close box alone";
            program.ClickClient(Program::kButtonCentre);
            QStringList boxes;
            ASSERT_TRUE(WaitUntil(
                [&] { return !(boxes = program.WindowsTitled(u"overlay"_s)).isEmpty(); }));
            EXPECT_EQ(SettledTitleBarOf(desktop, boxes.front()).buttons.size(), 1u)
                << "the error box's close box alone";
            return;
        }
    }
    const TitleBarPresses window =
        PressEachTitleBarButton(desktop, executable, false, name + u"-title-bar.png"_s);
    const std::vector<Press> expected =
        window.first.drawnByMutterFrames
            ? std::vector{Press::Minimised, Press::Maximised, Press::Closed}
            : std::vector{Press::Closed};
    EXPECT_EQ(window.presses, expected) << "the window's title bar, left to right";

    const TitleBarPresses box =
        PressEachTitleBarButton(desktop, executable, true, name + u"-error-box-title-bar.png"_s);
    const std::vector<Press> expectedOfBox = box.first.drawnByMutterFrames
                                                 ? std::vector{Press::Minimised, Press::Closed}
                                                 : std::vector{Press::Closed};
    EXPECT_EQ(box.presses, expectedOfBox) << "the error box's title bar, left to right";
    // boxBackWithTheWindow is set only after a press that minimised the box, so it is checked only
    // where a minimise button is expected.
    if (box.first.drawnByMutterFrames) {
        EXPECT_EQ(box.boxBackWithTheWindow, true)
            << "restoring the window shows the error box again, still modal, and closable";
    }
}
