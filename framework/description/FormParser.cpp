// SPDX-License-Identifier: MIT

#include "description/FormParser.h"

#include "description/EFormDescriptionError.h"

namespace framework {

namespace {

// Turns the text of a form description into a tree of FormObject by recursive descent. Parser
// steps through the lines that are not blank and recurses for a nested object, while a LineScanner
// made for a single line splits it into names, separators and a value. The current line and its
// number are shared by all levels of the recursion, so a nested object leaves them on its own
// 'end' and its parent carries on from the line after. Syntax errors go through Fail, which throws
// and so abandons the partly built tree.
[[noreturn]] void Fail(int line, const QString &what)
{
    throw EFormDescriptionError(
        QStringLiteral("form description, line %1: %2").arg(line).arg(what));
}

bool IsIdentifierStart(QChar c)
{
    return c.isLetter() || c == u'_';
}
bool IsIdentifierPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Reads one line from left to right without backing up. Spaces before a token are skipped, so
// "Left=8" and "Left = 8" read alike. It holds only a view, so the text must outlive it.
class LineScanner
{
public:
    LineScanner(QStringView text, int line) : text_(text), line_(line) {}

    void SkipSpaces()
    {
        while (pos_ < text_.size() && text_[pos_].isSpace())
            ++pos_;
    }
    bool AtEnd()
    {
        SkipSpaces();
        return pos_ == text_.size();
    }
    bool Accept(QChar c)
    {
        SkipSpaces();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void Expect(QChar c)
    {
        if (!Accept(c))
            Fail(line_, QStringLiteral("expected '%1'").arg(c));
    }
    QString Identifier()
    {
        SkipSpaces();
        const qsizetype start = pos_;
        if (pos_ < text_.size() && IsIdentifierStart(text_[pos_]))
            while (++pos_ < text_.size() && IsIdentifierPart(text_[pos_])) {
            }
        // The position has not moved if the first character cannot start a name, which covers the
        // end of the line too.
        if (pos_ == start)
            Fail(line_, QStringLiteral("expected a name"));
        return text_.sliced(start, pos_ - start).toString();
    }
    // A name with dotted parts, as property names are.
    QString Path()
    {
        // The parts are joined afresh, so "Font . Name" also gives "Font.Name".
        QString path = Identifier();
        while (Accept(u'.'))
            path += u'.' + Identifier();
        return path;
    }
    FormValue Value()
    {
        SkipSpaces();
        if (pos_ == text_.size())
            Fail(line_, QStringLiteral("expected a value"));
        // The first character decides the kind. A quote or a sign is left in place for String or
        // Number to read, whereas Accept has already consumed the bracket when SetValue starts.
        const QChar c = text_[pos_];
        if (c == u'\'')
            return String();
        if (c == u'-' || c.isDigit())
            return Number();
        if (Accept(u'['))
            return SetValue();
        return FormValue::Identifier{Identifier()};
    }

private:
    FormValue String()
    {
        QString result;
        ++pos_; // opening quote
        for (;;) {
            if (pos_ == text_.size())
                Fail(line_, QStringLiteral("unterminated string"));
            const QChar c = text_[pos_++];
            // A doubled quote stands for one quote and a single one ends the string: 'It''s' gives
            // It's.
            if (c != u'\'') {
                result += c;
            } else if (pos_ < text_.size() && text_[pos_] == u'\'') {
                result += c;
                ++pos_;
            } else {
                return result;
            }
        }
    }
    FormValue Number()
    {
        const qsizetype start = pos_;
        if (text_[pos_] == u'-')
            ++pos_;
        while (pos_ < text_.size() && text_[pos_].isDigit())
            ++pos_;
        bool ok = false;
        const qint64 number = text_.sliced(start, pos_ - start).toLongLong(&ok);
        // Catches a lone '-' as well as a number too large for 64 bits.
        if (!ok)
            Fail(line_, QStringLiteral("bad number '%1'").arg(text_.sliced(start, pos_ - start)));
        return number;
    }
    FormValue SetValue()
    {
        FormValue::Set set;
        // The empty set is taken first because the loop demands a name after the bracket and after
        // each comma, so "[a,]" is refused.
        if (Accept(u']'))
            return set;
        do
            set.members.append(Identifier());
        while (Accept(u','));
        Expect(u']');
        return set;
    }

    QStringView text_;
    int line_;
    qsizetype pos_ = 0;
};

class Parser
{
public:
    explicit Parser(QStringView text) : lines_(text.split(u'\n')) {}

    FormObject Parse()
    {
        if (!NextLine())
            Fail(line_, QStringLiteral("the description is empty"));
        FormObject root = Object();
        // Only blank lines may follow the root's 'end'.
        if (NextLine())
            Fail(line_, QStringLiteral("text after the last 'end'"));
        return root;
    }

private:
    // Moves to the next line that is not blank; false at the end of the text.
    bool NextLine()
    {
        while (index_ < lines_.size()) {
            current_ = lines_[index_++].trimmed();
            // The index has already moved past the line, which makes it the line's number counted
            // from 1.
            line_ = static_cast<int>(index_);
            if (!current_.isEmpty())
                return true;
        }
        return false;
    }

    // Matches a whole word only, so a property called "objectCount" is not taken for a nested
    // object.
    static bool StartsWithWord(QStringView line, QStringView word)
    {
        return line.startsWith(word) &&
               (line.size() == word.size() || !IsIdentifierPart(line[word.size()]));
    }

    // Expects the current line to be the object's heading, and returns with its 'end' as the
    // current line.
    FormObject Object()
    {
        if (!StartsWithWord(current_, u"object"))
            Fail(line_, QStringLiteral("expected 'object Name: Class'"));
        LineScanner scanner(current_.sliced(6), line_);
        FormObject object;
        object.line = line_;
        object.name = scanner.Identifier();
        scanner.Expect(u':');
        object.className = scanner.Identifier();
        if (!scanner.AtEnd())
            Fail(line_, QStringLiteral("unexpected text after the class name"));

        for (;;) {
            if (!NextLine())
                Fail(line_, QStringLiteral("'end' missing for object %1").arg(object.name));
            // Tested before the property scan, which would read 'end' as a name and then fail for
            // want of '='.
            if (current_ == u"end")
                return object;
            if (StartsWithWord(current_, u"object")) {
                object.children.push_back(Object());
                continue;
            }
            LineScanner property(current_, line_);
            QString name = property.Path();
            property.Expect(u'=');
            FormValue value = property.Value();
            if (!property.AtEnd())
                Fail(line_, QStringLiteral("unexpected text after the value of %1").arg(name));
            // A name given twice is stored twice, in the order of the text.
            object.properties.push_back({std::move(name), std::move(value), line_});
        }
    }

    // Views into the caller's text, which must stay alive while parsing.
    QList<QStringView> lines_;
    qsizetype index_ = 0;
    QStringView current_;
    int line_ = 1;
};

} // namespace

FormObject ParseForm(QStringView text)
{
    return Parser(text).Parse();
}

} // namespace framework
