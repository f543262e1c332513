// SPDX-License-Identifier: MIT

// The languages a message's runs are marked with for screen readers.
#include "base/LanguageRuns.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using framework::LanguageRun;

namespace framework {
void PrintTo(const LanguageRun &run, std::ostream *out)
{
    *out << run.start << ".." << run.end << " '" << run.language.toStdString() << "'";
}
} // namespace framework

namespace {

struct Case
{
    const char *name;
    QString text;
    std::vector<LanguageRun> runs;
};

class LanguageRuns : public testing::TestWithParam<Case>
{};

TEST_P(LanguageRuns, JapaneseScriptIsJapaneseAndTheRestHasNone)
{
    EXPECT_EQ(framework::LanguageRuns(GetParam().text), GetParam().runs);
}

const QString ja = u"ja"_s;

INSTANTIATE_TEST_SUITE_P(
    Messages, LanguageRuns,
    testing::Values(
        Case{"Empty", {}, {}}, Case{"English", u"Out of memory."_s, {{0, 14, {}}}},
        Case{"Japanese", u"画像が不正です."_s, {{0, 7, ja}, {7, 8, {}}}},
        // The path and the system's reason are no Japanese.
        Case{"UnopenableFile",
             u"ファイル /tmp/001.JPG は開けません。 No such file or directory."_s,
             {{0, 4, ja}, {4, 18, {}}, {18, 25, ja}, {25, 52, {}}}},
        // A folder named in Japanese is read as Japanese, the rest of the
        // path not; full-width forms are Japanese script too.
        Case{"JapaneseFolder", u"/home/写真/001.JPG"_s, {{0, 6, {}}, {6, 8, ja}, {8, 16, {}}}},
        Case{"FullWidth", u"ＡＢ1"_s, {{0, 2, ja}, {2, 3, {}}}},
        // A kanji beyond the BMP is one run with its neighbours, both of its
        // halves within it.
        Case{"KanjiBeyondTheBmp", u"a𠀋b"_s, {{0, 1, {}}, {1, 3, ja}, {3, 4, {}}}},
        // A lone surrogate, as a file name's byte that is not UTF-8
        // travels, is no Japanese.
        Case{"LoneSurrogate", QString(QChar(0xDC80)) + u"画"_s, {{0, 1, {}}, {1, 2, ja}}}),
    [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

} // namespace
