// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <exception>

class QWidget;

namespace framework {

// The default error report: a modal error box, captioned with the
// application's title, holding the failure's message.
class ErrorBox
{
public:
    // Reports what was thrown; never throws itself.
    static void Report(std::exception_ptr exception, QWidget *owner) noexcept;

    // The caption: the running executable's default title.
    static QString Title();

private:
    static void Show(const QString &message, QWidget *owner);
};

// The default title of an executable of this file name.
QString TitleFromExeName(const QString &fileName);

// The error box's text: a final "." is added when the message's last
// character comes after "." in code order.
QString ErrorBoxText(const QString &message);

} // namespace framework
