// SPDX-License-Identifier: MIT

#pragma once

#include "Desktop.h"

#include <QMargins>
#include <QRect>

// Copies the built program alone into `folder`; the copy's path.
QString CopyOfTheProgram(const QString &folder);

// The program started on a desktop, driven through the X server as a user
// would drive it.
class Program
{
public:
    // Starts the executable, with Qt scaling it by `scale` when that is not
    // 1; returns once its window is mapped and painted. Each NAME=VALUE of
    // `environment` is set on top of the desktop's, each bare NAME removed.
    // `whileStarting` runs right after the process has started.
    Program(const Desktop &desktop, const QString &executable, const QStringList &environment = {},
            double scale = 1, const std::function<void()> &whileStarting = {});
    // Starts the executable and returns at once; WaitUntilShown() waits.
    struct Deferred
    {};
    Program(Deferred, const Desktop &desktop, const QString &executable);
    void WaitUntilShown();
    ~Program();

    QString Window() const { return window_; }
    qint64 Pid() const { return process_->processId(); }

    // The client area's place on the screen, and the frame around it as the
    // window manager reports it.
    QRect Client() const;
    QMargins Frame() const;
    QRect Outer() const { return Client().marginsAdded(Frame()); }

    // The client area as the screen shows it.
    QImage ClientPixels() const;

    // Where the button and the image area lie in the client area, in the
    // form's units: pixels when unscaled.
    static constexpr QRect kButton{8, 8, 75, 25};
    static constexpr QPoint kButtonCentre{8 + 75 / 2, 8 + 25 / 2};
    static constexpr QRect kImageArea{8, 39, 340, 238};

    // A rectangle of the form's units in the screen's pixels: on a
    // fractional scale its edges lie inside pixels, and it takes those whose
    // centres it covers.
    QRect OnScreen(const QRect &units) const
    {
        const auto edge = [this](int unit) { return qRound(unit * scale_); };
        return QRect(QPoint(edge(units.left()), edge(units.top())),
                     QPoint(edge(units.right() + 1) - 1, edge(units.bottom() + 1) - 1));
    }
    // The image area's pixels on the screen.
    QImage ImageArea() const { return ClientPixels().copy(OnScreen(kImageArea)); }
    // The image area once it has changed from `before` and stopped changing;
    // a failed expectation when it does not change.
    QImage ImageAreaAfterChange(const QImage &before) const;

    // At a point of the client area in the form's units.
    void ClickClient(QPoint point) const;
    void ClickScreen(QPoint point) const;
    // Activates the window (by default the main one) and types the key.
    void Key(const QString &key, const QString &window = {}) const;

    // The exit code once the process has ended by itself, or -1.
    int WaitForExit(std::chrono::milliseconds timeout = 10s);

    // What the program wrote to its standard error so far.
    QString ErrorOutput() const;

    // The program's visible top-level windows titled exactly `title`.
    QStringList WindowsTitled(const QString &title) const;

private:
    QString FocusedWindow() const;

    const Desktop &desktop_;
    double scale_;
    std::unique_ptr<QProcess> process_;
    QString window_;
};
