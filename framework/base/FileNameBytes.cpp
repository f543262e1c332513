// SPDX-License-Identifier: MIT

#include "base/FileNameBytes.h"

#include <QStringView>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The lead byte of a multi-byte UTF-8 sequence: its marker bits, the
// sequence's length and the least code point it may carry (a smaller one is
// an overlong form).
struct Lead
{
    unsigned char mask;
    unsigned char marker;
    int length;
    char32_t least;
};

constexpr Lead kLeads[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};

// The code point of the UTF-8 sequence starting at `at`, and its length; a
// length of 0 where the bytes there are no valid sequence: a stray
// continuation byte, a truncated or overlong sequence, a surrogate, or a
// code point beyond U+10FFFF.
struct Sequence
{
    char32_t code = 0;
    int length = 0;
};

Sequence DecodeAt(const QByteArray &bytes, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
        return {lead, 1};
    for (const Lead &form : kLeads) {
        if ((lead & form.mask) != form.marker)
            continue;
        if (at + form.length > bytes.size())
            return {};
        char32_t code = lead & ~form.mask & 0xFF;
        for (int i = 1; i < form.length; ++i) {
            const auto next = static_cast<unsigned char>(bytes[at + i]);
            if ((next & 0xC0) != 0x80)
                return {};
            code = (code << 6) | (next & 0x3F);
        }
        if (code < form.least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return {};
        return {code, form.length};
    }
    return {};
}

// An escaped byte, not the low half of a surrogate pair.
bool IsEscape(const QString &name, qsizetype at)
{
    const char16_t c = name[at].unicode();
    return c >= 0xDC80 && c <= 0xDCFF && !(at > 0 && name[at - 1].isHighSurrogate());
}

} // namespace

namespace framework {

QString FileNameFromBytes(const QByteArray &bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const Sequence sequence = DecodeAt(bytes, at);
        if (sequence.length == 0) {
            name += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[at])));
            ++at;
        } else {
            name += QChar::fromUcs4(sequence.code);
            at += sequence.length;
        }
    }
    return name;
}

QByteArray FileNameToBytes(const QString &name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype text = 0; // where the text since the last escaped byte starts
    for (qsizetype at = 0; at <= name.size(); ++at) {
        const bool escape = at < name.size() && IsEscape(name, at);
        if (!escape && at < name.size())
            continue;
        bytes += QStringView(name).sliced(text, at - text).toUtf8();
        if (escape)
            bytes += char(name[at].unicode() - kEscapeBase);
        text = at + 1;
    }
    return bytes;
}

} // namespace framework
