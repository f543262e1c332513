// SPDX-License-Identifier: MIT

#include "application/TApplication.h"

#include "application/FormBuilder.h"
#include "base/Exception.h"
#include "base/ExecutablePath.h"
#include "base/FileNameBytes.h"
#include "controls/ErrorBox.h"
#include "graphics/WarmUpGraphics.h"
#include "x11/ChoosePlatform.h"

#include <QAccessible>
#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QTimer>

#include <cstdlib>
#include <malloc.h>

TApplication Application;

// A press takes and frees blocks of megabytes: the file, and the decode's
// buffers on each of the pool's threads. glibc raises its mmap threshold to
// the largest block freed, and from then on keeps such blocks in its heaps,
// where each press leaves them a little more fragmented: the resident
// memory rose by megabytes over a thousand presses. Its default threshold,
// fixed, maps and unmaps every block of 128 KiB or more.
TApplication::TApplication()
{
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

// Run, or a failed CreateForm, has released everything by now. Whatever is
// left means the process is ending in exit() before Run returned, as when Qt's
// platform plugin calls exit(1) from a message loop because the display went
// away: Qt's own statics are gone and its loops are still on the stack, so
// Qt is not touched. The system reclaims it all, as exit() leaves a
// QApplication on main's stack.
TApplication::~TApplication()
{
    for (std::unique_ptr<TForm> &form : forms_)
        static_cast<void>(form.release());
    static_cast<void>(qt_.release());
}

void TApplication::Initialize()
{
    // The first thing the program does: the path is read before an upgrade
    // can replace the file.
    const QString exeName = framework::ExecutablePath();
    const std::optional<QByteArray> platform = framework::ChoosePlatform(exeName);
    if (!platform)
        Abort();
    argument_ = framework::FileNameToBytes(exeName);
    argv_[0] = argument_.data();
    // Qt 6.4 connects its accessibility bridge only when a screen reader is
    // on as the program starts, so one started later would never find the
    // window: the bridge stays connected whenever the desktop runs an
    // accessibility bus.
    if (!qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    if (!platform->isEmpty()) {
        platform_ = *platform;
        argv_[argc_++] = platformOption_.data();
        argv_[argc_++] = platform_.data();
    }
    qt_ = std::make_unique<QApplication>(argc_, argv_);
    // The bridge asks the session bus for the accessibility bus as it
    // starts, and without a session bus starts one through the X server
    // (dbus-launch): here, once, before any window is made or shown.
    QAccessible::isActive();
}

void TApplication::LoadIcon()
{
    // Read as what it is, so that Qt asks no other image plugin about it.
    QIcon icon;
    QImageReader reader(QStringLiteral(":/MAINICON"), "ico");
    for (int i = 0; i < reader.imageCount() && reader.jumpToImage(i); ++i)
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    QApplication::setWindowIcon(icon);
}

bool TApplication::Adopt(std::unique_ptr<TForm> form)
{
    try {
        framework::FormBuilder(*form).Build();
    } catch (...) {
        HandleException(std::current_exception());
        return false;
    }
    forms_.push_back(std::move(form));
    return true;
}

void TApplication::Abort()
{
    Shutdown();
    std::exit(EXIT_FAILURE);
}

void TApplication::Run()
{
    if (qt_ && !forms_.empty()) {
        // Queued, so that it runs once the paint is on the screen and the
        // messages waiting then are handled: the first press would pay for
        // it otherwise.
        QObject::connect(forms_.front().get(), &TForm::FirstPainted, qt_.get(),
                         &framework::WarmUpGraphics, Qt::QueuedConnection);
        forms_.front()->Show();
        // The icon's plugin and five images cost a tenth of the start-up:
        // read them while the window manager maps the window, which takes
        // the icon from the window's property whenever it arrives.
        QTimer::singleShot(0, qt_.get(), &TApplication::LoadIcon);
        qt_->exec();
    }
    Shutdown();
}

void TApplication::Shutdown()
{
    forms_.clear();
    qt_.reset();
}

QString TApplication::ExeName() const
{
    QString path = framework::ExecutablePath();
    // A file beside an unknown path would be looked for in the working
    // directory, which is no folder of the program's.
    if (path.isEmpty())
        throw framework::Exception(
            QStringLiteral("The program's folder is unknown: the system does not tell the path "
                           "of its executable"));
    return path;
}

QString TApplication::Title() const
{
    return framework::ErrorBox::Title();
}

void TApplication::HandleException(std::exception_ptr exception) noexcept
{
    framework::ErrorBox::Report(exception, MainForm());
}

QWidget *TApplication::MainForm() const
{
    return forms_.empty() ? nullptr : forms_.front().get();
}
