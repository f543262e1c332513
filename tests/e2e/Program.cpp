// SPDX-License-Identifier: MIT

#include "Program.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

int Field(const QString &text, const QString &label)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) + u":\\s*(-?\\d+)"_s);
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        throw std::runtime_error("no " + label.toStdString() + " in " + text.toStdString());
    return match.captured(1).toInt();
}

// The visible windows that xdotool finds, of the program's process and
// titled `title`. It exits 1 when there is none, and fails outright when a
// window goes away while it looks, as the window manager's own windows do:
// both find nothing this time. Without --all it takes either criterion,
// and mutter 48's frames, windows of another process, carry their client's
// title.
QStringList SearchWindows(const Desktop &desktop, qint64 pid, const QString &title)
{
    QProcess search;
    search.setProcessEnvironment(desktop.Environment());
    search.start(u"xdotool"_s,
                 {u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s, QString::number(pid),
                  u"--name"_s, u'^' + QRegularExpression::escape(title) + u'$'});
    search.waitForFinished(10000);
    return QString::fromLocal8Bit(search.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Whether the pixels show the window's background in two opposite corners and
// then hold still for a few samples.
bool HoldsStill(const std::function<QImage()> &pixels, std::chrono::milliseconds timeout)
{
    QImage previous;
    int still = 0;
    return WaitUntil(
        [&] {
            const QImage now = pixels();
            const bool painted = !now.isNull() && now.pixel(2, 2) != qRgb(0, 0, 0) &&
                                 now.pixel(2, 2) == now.pixel(now.width() - 3, now.height() - 3);
            still = painted && now == previous ? still + 1 : 0;
            previous = now;
            QThread::msleep(40);
            return still >= 3;
        },
        timeout);
}

} // namespace

QString CopyOfTheProgram(const QString &folder)
{
    QDir().mkpath(folder);
    const QString executable = QDir(folder).filePath(u"overlay"_s);
    QFile::remove(executable);
    if (!QFile::copy(QStringLiteral(OVERLAY_EXECUTABLE), executable))
        throw std::runtime_error("cannot copy the program");
    return executable;
}

Program::Program(const Desktop &desktop, const QString &executable, const QStringList &environment,
                 double scale, const std::function<void()> &whileStarting)
    : desktop_(desktop), scale_(scale)
{
    QProcessEnvironment variables = desktop.Environment();
    if (scale != 1)
        variables.insert(u"QT_SCALE_FACTOR"_s, QString::number(scale));
    for (const QString &variable : environment) {
        if (variable.contains(u'='))
            variables.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        else
            variables.remove(variable);
    }
    process_ = StartChild(executable, {}, variables);
    if (whileStarting)
        whileStarting();
    WaitUntilShown();
}

Program::Program(Deferred, const Desktop &desktop, const QString &executable)
    : desktop_(desktop), scale_(1), process_(StartChild(executable, {}, desktop.Environment()))
{}

void Program::WaitUntilShown()
{
    if (!WaitUntil(
            [&] {
                window_ = WindowsTitled(u"Form1"_s).value(0);
                return !window_.isEmpty();
            },
            20s))
        throw std::runtime_error("the window did not appear");
    // Mapped is not yet painted, and a compositing window manager may still
    // be fading or growing it in: wait until the background shows and the
    // client area has held still for a few samples.
    if (HoldsStill([this] { return ClientPixels(); }, 5s))
        return;
    // A window manager on a busy machine now and then frames a new window and
    // never shows what it holds until the window is activated. That is the
    // window manager's fault, told by the window's own pixels: absorbed here,
    // and only here.
    if (!HoldsStill([this] { return desktop_.WindowImage(window_); }, 5s))
        throw std::runtime_error("the window was not painted");
    std::printf("note: %s framed the painted window but did not show it; activating it\n",
                NameOf(desktop_.Manager()));
    desktop_.Tool(u"xdotool"_s, {u"windowactivate"_s, window_});
    if (HoldsStill([this] { return ClientPixels(); }, 3s))
        return;
    // Still not: the window draws itself again, and the window manager
    // takes the new damage.
    desktop_.Expose(window_);
    if (!HoldsStill([this] { return ClientPixels(); }, 10s))
        throw std::runtime_error("the window manager did not show the painted window");
}

Program::~Program()
{
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

QRect Program::Client() const
{
    const QString info = desktop_.Tool(u"xwininfo"_s, {u"-id"_s, window_});
    return {Field(info, u"Absolute upper-left X"_s), Field(info, u"Absolute upper-left Y"_s),
            Field(info, u"Width"_s), Field(info, u"Height"_s)};
}

QMargins Program::Frame() const
{
    const QString text = desktop_.Tool(u"xprop"_s, {u"-id"_s, window_, u"_NET_FRAME_EXTENTS"_s});
    const auto match = QRegularExpression(u"= (\\d+), (\\d+), (\\d+), (\\d+)"_s).match(text);
    if (!match.hasMatch())
        return {};
    // left, right, top, bottom
    return {match.captured(1).toInt(), match.captured(3).toInt(), match.captured(2).toInt(),
            match.captured(4).toInt()};
}

QImage Program::ClientPixels() const
{
    // A Wayland compositor shows XWayland's windows outside the X server.
    if (desktop_.OnWayland())
        return desktop_.WindowImage(window_);
    return desktop_.Screenshot().copy(Client());
}

void Program::ClickClient(QPoint point) const
{
    // Mutter may drop the first click on a new window that does not yet
    // have the keyboard focus.
    WaitUntil([this] { return FocusedWindow() == window_; }, 2s);
    point *= scale_;
    desktop_.Tool(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, u"--window"_s, window_,
                                 QString::number(point.x()), QString::number(point.y())});
    desktop_.Tool(u"xdotool"_s, {u"click"_s, u"1"_s});
}

void Program::ClickScreen(QPoint point) const
{
    desktop_.Tool(u"xdotool"_s, {u"mousemove"_s, QString::number(point.x()),
                                 QString::number(point.y()), u"click"_s, u"1"_s});
}

void Program::Key(const QString &key, const QString &window) const
{
    desktop_.Tool(u"xdotool"_s,
                  {u"windowactivate"_s, u"--sync"_s, window.isEmpty() ? window_ : window, u"key"_s,
                   u"--clearmodifiers"_s, key});
}

int Program::WaitForExit(std::chrono::milliseconds timeout)
{
    if (!process_->waitForFinished(int(timeout.count())) ||
        process_->exitStatus() != QProcess::NormalExit)
        return -1;
    return process_->exitCode();
}

QString Program::FocusedWindow() const
{
    QProcess focused;
    focused.setProcessEnvironment(desktop_.Environment());
    focused.start(u"xdotool"_s, {u"getwindowfocus"_s});
    focused.waitForFinished(10000);
    return QString::fromLocal8Bit(focused.readAllStandardOutput()).trimmed();
}

QStringList Program::WindowsTitled(const QString &title) const
{
    return SearchWindows(desktop_, process_->processId(), title);
}

QString Program::ErrorOutput() const
{
    return QString::fromLocal8Bit(process_->readAllStandardError());
}

QImage Program::ImageAreaAfterChange(const QImage &before) const
{
    QImage area;
    EXPECT_TRUE(WaitUntil([&] {
        area = ImageArea();
        return area != before;
    })) << "the image area did not change";
    QImage settled;
    WaitUntil([&] {
        settled = ImageArea();
        std::swap(settled, area);
        return settled == area;
    });
    return area;
}
