// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <exception>

namespace framework {

// Base of the framework's exceptions: a message for the user, shown by the
// application's default error report.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

    const QString &Message() const { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

} // namespace framework
