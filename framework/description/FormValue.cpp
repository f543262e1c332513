// SPDX-License-Identifier: MIT

#include "description/FormValue.h"

#include "description/EFormDescriptionError.h"

#include <limits>

namespace framework {

namespace {

// Gives typed access to a parsed value. Each conversion asks the variant for the one kind it
// accepts and otherwise calls Mismatch, which throws with the property's name, the expected kind
// and the value as Text prints it. Nothing is converted between kinds, so a quoted 'True' is not a
// boolean.
[[noreturn]] void Mismatch(const QString &property, const char *expected, const QString &text)
{
    throw EFormDescriptionError(QStringLiteral("property %1 expects %2, not %3")
                                    .arg(property, QLatin1String(expected), text));
}

} // namespace

int FormValue::ToInt(const QString &property) const
{
    const auto *number = std::get_if<qint64>(&value_);
    // The range is checked on the 64-bit number, so 2147483648 is refused rather than changed by
    // the cast below.
    if (!number || *number < std::numeric_limits<int>::min() ||
        *number > std::numeric_limits<int>::max())
        Mismatch(property, "a 32-bit integer", Text());
    return static_cast<int>(*number);
}

QString FormValue::ToString(const QString &property) const
{
    const auto *string = std::get_if<QString>(&value_);
    if (!string)
        Mismatch(property, "a string", Text());
    return *string;
}

QString FormValue::ToIdentifier(const QString &property) const
{
    const auto *identifier = std::get_if<Identifier>(&value_);
    if (!identifier)
        Mismatch(property, "an identifier", Text());
    return identifier->name;
}

bool FormValue::ToBool(const QString &property) const
{
    const auto *identifier = std::get_if<Identifier>(&value_);
    // The spelling is exact: "true" is refused.
    if (identifier && identifier->name == u"True")
        return true;
    if (identifier && identifier->name == u"False")
        return false;
    Mismatch(property, "True or False", Text());
}

QStringList FormValue::ToSet(const QString &property) const
{
    const auto *set = std::get_if<Set>(&value_);
    if (!set)
        Mismatch(property, "a set", Text());
    return set->members;
}

QString FormValue::Text() const
{
    // Has one overload for each kind the variant can hold; a new kind needs its own here.
    struct Printer
    {
        QString operator()(qint64 number) const { return QString::number(number); }
        QString operator()(const QString &string) const
        {
            // Doubles inner quotes as the parser expects them, so It's prints as 'It''s'. The
            // replacement works on a copy.
            return u'\'' + QString(string).replace(u'\'', QStringLiteral("''")) + u'\'';
        }
        QString operator()(const Identifier &identifier) const { return identifier.name; }
        QString operator()(const Set &set) const
        {
            return u'[' + set.members.join(QStringLiteral(", ")) + u']';
        }
    };
    return std::visit(Printer{}, value_);
}

} // namespace framework
