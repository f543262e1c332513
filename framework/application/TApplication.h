// SPDX-License-Identifier: MIT

#pragma once

#include "application/TForm.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>
#include <vector>

class QApplication;
class QWidget;

// The program's one application object: it owns Qt's application object,
// the forms and the message loop, and reports what a handler throws.
class TApplication
{
public:
    TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;
    ~TApplication();

    // Makes Qt's application object from the executable's path alone: no
    // command-line argument reaches Qt. Without a display to open windows on
    // it says so in one line on stderr and ends the program with a failure
    // code.
    void Initialize();

    // An X11 or Wayland top-level window always owns its own task-bar entry;
    // there is no hidden application window to hand it over from.
    bool MainFormOnTaskBar = false;

    // Creates a form from its stored description and stores it in the
    // reference; the first one becomes the main window. A faulty description
    // is reported in an error box and ends the program with a failure code.
    template <class Form> void CreateForm(Form *&reference)
    {
        auto form = std::make_unique<Form>();
        reference = form.get();
        if (!Adopt(std::move(form)))
            Abort();
    }

    // Shows the main window and dispatches messages until it is closed, then
    // releases the forms and Qt's application object. Only Run and a failed
    // CreateForm release them: never the destructor, which runs in exit().
    void Run();

    // The full path that the running executable was started from, every
    // byte of it kept (see framework::ExecutablePath). Throws a
    // framework::Exception, which says that the program's folder is
    // unknown, where the system does not tell it.
    QString ExeName() const;
    QString Title() const;

    // The default error report: an error box holding the exception's message.
    void HandleException(std::exception_ptr exception) noexcept;

private:
    static void LoadIcon();
    bool Adopt(std::unique_ptr<TForm> form);
    [[noreturn]] void Abort();
    void Shutdown();
    QWidget *MainForm() const;

    // The executable's path and the platform chosen for Qt, as its
    // command line.
    QByteArray argument_;
    QByteArray platformOption_ = "-platform";
    QByteArray platform_;
    int argc_ = 1;
    char *argv_[4] = {nullptr, nullptr, nullptr, nullptr};
    std::unique_ptr<QApplication> qt_;
    std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication Application;
