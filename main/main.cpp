// SPDX-License-Identifier: MIT

#include "Unit1.h"
#include "application/TApplication.h"

#include <QGuiApplication>

int main()
{
    // The desktop ties the window to its menu entry by the entry's name on
    // Wayland, and on X11 by WM_CLASS, which Qt takes from the executable's
    // name ("overlay", the entry's StartupWMClass).
    QGuiApplication::setDesktopFileName(QStringLiteral(OVERLAY_APP_ID));
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    Application.CreateForm(Form1);
    Application.Run();
    return 0;
}
