// SPDX-License-Identifier: MIT

// The yardstick for start-up: a plain Qt window with one button.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(354, 288);
    QPushButton button(QStringLiteral("Button1"), &window);
    button.setGeometry(8, 8, 75, 25);
    window.show();
    return app.exec();
}
