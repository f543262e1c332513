// SPDX-License-Identifier: MIT

#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

// Answers the message boxes that open while it lives, recording what each
// showed. Polls, because the box runs its own event loop inside the code
// under test.
class ModalBoxWatcher
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList buttons;
        bool modal = false;
        QWidget *parent = nullptr;
        Qt::TextFormat textFormat = Qt::AutoText;
    };

    ModalBoxWatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            Box seen{box->windowTitle(), box->text(),         box->icon(),      {},
                     box->isModal(),     box->parentWidget(), box->textFormat()};
            for (QAbstractButton *button : box->buttons())
                seen.buttons.append(button->text());
            boxes.push_back(seen);
            if (onBox)
                onBox(seen);
            box->accept();
        });
        timer_.start();
    }

    std::vector<Box> boxes;
    std::function<void(const Box &)> onBox;

private:
    QTimer timer_;
};
