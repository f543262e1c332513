#pragma once

#include "Desktop.h"

#include <QMargins>
#include <QRect>

// The built program, copied alone into a folder and started on a desktop,
// driven through the X server as a user would drive it.
class Program
{
public:
    // Copies the executable into `folder` and starts it; returns once its
    // window is mapped and painted.
    Program(const Desktop &desktop, const QString &folder, const QStringList &environment = {});
    ~Program();

    QString Window() const { return window_; }

    // The client area's place on the screen, and the frame around it as the
    // window manager reports it.
    QRect Client() const;
    QMargins Frame() const;
    QRect Outer() const { return Client().marginsAdded(Frame()); }

    // The client area as the screen shows it.
    QImage ClientPixels() const;

    void ClickClient(QPoint point) const;
    void ClickScreen(QPoint point) const;
    // Activates the window (by default the main one) and types the key.
    void Key(const QString &key, const QString &window = {}) const;

    // The exit code once the process has ended by itself, or -1.
    int WaitForExit(std::chrono::milliseconds timeout = 10s);

    // What the program wrote to its standard error so far.
    QString ErrorOutput() const;

    // Visible top-level windows titled exactly `title`.
    QStringList WindowsTitled(const QString &title) const;

private:
    const Desktop &desktop_;
    std::unique_ptr<QProcess> process_;
    QString window_;
};
