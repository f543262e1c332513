// SPDX-License-Identifier: MIT

#pragma once

#include <QString>

#include <vector>

namespace framework {

// A stretch of a text in one language: a BCP 47 tag, or empty where the
// text has no language of its own and a reader's own voice suits it.
struct LanguageRun
{
    qsizetype start = 0;
    qsizetype end = 0; // exclusive
    QString language;

    bool operator==(const LanguageRun &) const = default;
};

// The runs of a message: those in Japanese script (kana, kanji, Japanese
// punctuation and full-width forms) are "ja", and those between them (a
// path, a number, the system's own words) have none, so that a reader
// does not give a path to a Japanese voice to spell out. The runs cover
// the text in order.
std::vector<LanguageRun> LanguageRuns(const QString &text);

} // namespace framework
