// SPDX-License-Identifier: MIT

#include "base/LanguageRuns.h"

namespace framework {

namespace {

bool IsJapaneseScript(char32_t c)
{
    return (c >= 0x3000 && c <= 0x30FF) || // Japanese punctuation, hiragana, katakana
           (c >= 0x31F0 && c <= 0x31FF) || // small katakana
           (c >= 0x3400 && c <= 0x4DBF) || // kanji, extension A
           (c >= 0x4E00 && c <= 0x9FFF) || // kanji
           (c >= 0xF900 && c <= 0xFAFF) || // compatibility kanji
           (c >= 0xFF00 && c <= 0xFFEF) || // full- and half-width forms
           (c >= 0x20000 && c <= 0x3FFFF); // kanji beyond the BMP
}

} // namespace

std::vector<LanguageRun> LanguageRuns(const QString &text)
{
    std::vector<LanguageRun> runs;
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype next = i + 1;
        if (text[i].isHighSurrogate() && next < text.size() && text[next].isLowSurrogate())
            c = QChar::surrogateToUcs4(text[i], text[next++]);
        const QString language = IsJapaneseScript(c) ? QStringLiteral("ja") : QString();
        if (runs.empty() || runs.back().language != language)
            runs.push_back({i, next, language});
        else
            runs.back().end = next;
        i = next;
    }
    return runs;
}

} // namespace framework
