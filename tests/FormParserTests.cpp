// SPDX-License-Identifier: MIT

#include "description/EFormDescriptionError.h"
#include "description/FormParser.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using framework::FormObject;
using framework::ParseForm;

TEST(FormParser, ReadsObjectsPropertiesAndEveryKindOfValue)
{
    const FormObject form = ParseForm(uR"(
object Form1: TForm1
  Left = -416
  Caption = 'it''s ファイル'
  BorderIcons = [biSystemMenu, biMinimize]
  Font.Style = []
  Position = poMainFormCenter
  object Button1: TButton
    OnClick = Button1Click
  end
end
)");
    EXPECT_EQ(form.name, u"Form1");
    EXPECT_EQ(form.className, u"TForm1");
    EXPECT_EQ(form.line, 2);
    // Only the form's own properties count: OnClick belongs to the nested button. The size is
    // asserted because the indexing below would otherwise read past the end.
    ASSERT_EQ(form.properties.size(), 5u);
    EXPECT_EQ(form.properties[0].value.ToInt(u"Left"_s), -416);
    // Inside quotes a doubled quote stands for one, so it''s is read as it's.
    EXPECT_EQ(form.properties[1].value.ToString(u"Caption"_s), u"it's ファイル");
    EXPECT_EQ(form.properties[2].value.ToSet(u"BorderIcons"_s),
              (QStringList{u"biSystemMenu"_s, u"biMinimize"_s}));
    // A dotted name stays one property name and is not split into nested objects.
    EXPECT_EQ(form.properties[3].name, u"Font.Style");
    EXPECT_TRUE(form.properties[3].value.ToSet(u"Font.Style"_s).isEmpty());
    EXPECT_EQ(form.properties[4].value.ToIdentifier(u"Position"_s), u"poMainFormCenter");
    ASSERT_EQ(form.children.size(), 1u);
    EXPECT_EQ(form.children[0].className, u"TButton");
    EXPECT_EQ(form.children[0].properties[0].line, 9);
}

TEST(FormParser, ValueOfTheWrongKindNamesTheProperty)
{
    // Parsing accepts the quoted text, as the parser does not know which kind Left needs. The
    // mismatch shows only when ToInt is called, and its message names the property but no line.
    const FormObject form = ParseForm(u"object A: B\n Left = 'eight'\nend\n");
    try {
        form.properties[0].value.ToInt(u"Left"_s);
        FAIL() << "no error";
    } catch (const EFormDescriptionError &error) {
        EXPECT_EQ(error.Message(), u"property Left expects a 32-bit integer, not 'eight'");
    }
}

struct BrokenText
{
    const char16_t *text;
    const char16_t *message;
    friend void PrintTo(const BrokenText &c, std::ostream *os)
    {
        *os << QString::fromUtf16(c.text).toStdString();
    }
};

class FormParserErrors : public testing::TestWithParam<BrokenText>
{};

// The whole message is compared, so a change of wording or of the reported line fails the case.
TEST_P(FormParserErrors, NameTheLineAndTheFault)
{
    try {
        ParseForm(GetParam().text);
        FAIL() << "parsed without error";
    } catch (const EFormDescriptionError &error) {
        EXPECT_EQ(error.Message(), QString::fromUtf16(GetParam().message));
    }
}

INSTANTIATE_TEST_SUITE_P(
    , FormParserErrors,
    testing::Values(
        BrokenText{u"", u"form description, line 1: the description is empty"},
        BrokenText{u"object A: B\n  Caption = 'open\nend",
                   u"form description, line 2: unterminated string"},
        BrokenText{u"object A: B\n  Left = 1\n",
                   u"form description, line 3: 'end' missing for object A"},
        BrokenText{u"object A B\nend", u"form description, line 1: expected ':'"},
        BrokenText{u"object A: B\n  Left 8\nend", u"form description, line 2: expected '='"},
        BrokenText{u"object A: B\n  Left = 8 9\nend",
                   u"form description, line 2: unexpected text after the value of Left"},
        BrokenText{u"object A: B\n  Left = 99999999999999999999\nend",
                   u"form description, line 2: bad number '99999999999999999999'"},
        BrokenText{u"object A: B\n  Icons = [a, ]\nend",
                   u"form description, line 2: expected a name"},
        BrokenText{u"object A: B\nend\nend",
                   u"form description, line 3: text after the last 'end'"},
        BrokenText{u"thing A: B\nend",
                   u"form description, line 1: expected 'object Name: Class'"}));

} // namespace
