// SPDX-License-Identifier: MIT

#include "TApplication.h"

#include "Exception.h"
#include "FileNameBytes.h"
#include "FormBuilder.h"
#include "Xcb.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

// Qt's platform plugins end the process with abort() when they find no
// window system, so look first and, where there is none, say so on stderr.
// A Wayland compositor, or a platform other than X11 chosen by hand, is
// left to Qt.
bool WindowSystemAnswers(const QString &program)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() ? !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") : platform != "xcb")
        return true;
    const QByteArray display = qgetenv("DISPLAY");
    QByteArray reason;
    if (display.isEmpty()) {
        reason = platform.isEmpty() ? "no display (DISPLAY and WAYLAND_DISPLAY are unset)"
                                    : "no display (DISPLAY is unset)";
    } else {
        const framework::xcb::ConnectionPtr connection(xcb_connect(display.constData(), nullptr));
        if (!xcb_connection_has_error(connection.get()))
            return true;
        reason = "cannot connect to the X server at DISPLAY=" + display;
    }
    const QByteArray name = framework::FileNameToBytes(program.mid(program.lastIndexOf(u'/') + 1));
    std::fprintf(stderr, "%s: cannot open a window: %s\n", name.constData(), reason.constData());
    return false;
}

} // namespace

TApplication Application;

TApplication::TApplication() = default;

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
    const QString exeName = ExeName();
    if (!WindowSystemAnswers(exeName))
        Abort();
    argument_ = framework::FileNameToBytes(exeName);
    argv_[0] = argument_.data();
    qt_ = std::make_unique<QApplication>(argc_, argv_);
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
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? QString()
                 : framework::FileNameFromBytes(QByteArray::fromStdString(path.native()));
}

QString TApplication::Title() const
{
    const QString path = framework::ReadableFileName(ExeName());
    return framework::TitleFromExeName(path.mid(path.lastIndexOf(u'/') + 1));
}

void TApplication::HandleException(std::exception_ptr exception) noexcept
{
    try {
        std::rethrow_exception(exception);
    } catch (const framework::Exception &error) {
        ShowException(error.Message());
    } catch (const std::bad_alloc &) {
        ShowException(QStringLiteral("Out of memory"));
    } catch (const std::exception &error) {
        ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"));
    }
}

void TApplication::ShowException(const QString &message)
{
    QWidget *owner = forms_.empty() ? nullptr : forms_.front().get();
    QMessageBox box(QMessageBox::Critical, Title(), framework::ErrorBoxText(message),
                    QMessageBox::Ok, owner);
    // A message carries paths and other data: never markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

namespace framework {

QString TitleFromExeName(const QString &fileName)
{
    const QString stem = fileName.left(fileName.indexOf(u'.'));
    return stem.left(1) + stem.mid(1).toLower();
}

QString ErrorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

} // namespace framework
