// SPDX-License-Identifier: MIT

#pragma once

#include <QString>
#include <QStringList>

#include <variant>

namespace framework {

// One property value of a form description: a number, a 'string', an
// identifier (an enumeration value, a colour, True/False or a handler name)
// or a [set, of, identifiers].
class FormValue
{
public:
    struct Identifier
    {
        QString name;
    };
    struct Set
    {
        QStringList members;
    };

    FormValue(qint64 number) : value_(number) {}
    FormValue(QString string) : value_(std::move(string)) {}
    FormValue(Identifier identifier) : value_(std::move(identifier)) {}
    FormValue(Set set) : value_(std::move(set)) {}

    // Each throws EFormDescriptionError naming the property when the value
    // is of another kind.
    int ToInt(const QString &property) const;
    QString ToString(const QString &property) const;
    QString ToIdentifier(const QString &property) const;
    bool ToBool(const QString &property) const;
    QStringList ToSet(const QString &property) const;

    // The value as it stands in the description, for error messages.
    QString Text() const;

private:
    std::variant<qint64, QString, Identifier, Set> value_;
};

} // namespace framework
