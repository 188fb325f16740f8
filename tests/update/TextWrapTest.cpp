// Shown texts broken into lines for a width: at spaces in English, between
// characters in Japanese and Chinese (not before their closing
// punctuation), cut only where a piece has no break at all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/TextWrap.h"

namespace {

int Columns(std::string_view text)
{
    return TerminalColumns(text);
}

TEST(TextWrap, BreaksWhereALineMayBreakAndNowhereElse)
{
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        std::string text;
        int width;
        Lines lines;
    };
    const Case cases[] = {
        {"fits", "Restarting...", 40, {"Restarting..."}},
        {"at spaces, which end no line", "Update completed successfully.", 13,
         {"Update", "completed", "successfully."}},
        {"a word wider than a line is cut", "abcdefghij xy", 4, {"abcd", "efgh", "ij", "xy"}},
        {"Japanese between characters",
         "\xe5\x8f\x97\xe4\xbf\xa1\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf",  // 受信データ
         4, {"\xe5\x8f\x97\xe4\xbf\xa1", "\xe3\x83\x87\xe3\x83\xbc", "\xe3\x82\xbf"}},
        {"never before a full stop", "\xe6\x97\xa5\xe6\x9c\xac\xe3\x80\x82",  // 日本。
         4, {"\xe6\x97\xa5", "\xe6\x9c\xac\xe3\x80\x82"}},
        {"Latin beside Chinese", "Fennik 5\xe6\x9b\xb4\xe6\x96\xb0",  // Fennik 5更新
         9, {"Fennik 5", "\xe6\x9b\xb4\xe6\x96\xb0"}},
        {"a line feed ends a line", "one\n\ntwo", 40, {"one", "", "two"}},
        {"wider than the width: alone", "\xe6\x97\xa5\xe6\x9c\xac", 1,
         {"\xe6\x97\xa5", "\xe6\x9c\xac"}},
        {"bytes that are no UTF-8 kept", "\xff\xfe ab", 2, {"\xff\xfe", "ab"}},
        {"empty", "", 10, {""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WrapText(c.text, c.width, Columns), c.lines) << c.name;
}

TEST(TextWrap, ATerminalGivesCjkTwoColumnsAndCombiningMarksNone)
{
    EXPECT_EQ(TerminalColumns("Fennik"), 6);
    EXPECT_EQ(TerminalColumns("\xe6\x97\xa5\xe6\x9c\xac"), 4);    // 日本
    EXPECT_EQ(TerminalColumns("e\xcc\x81"), 1);                   // e and a combining acute
    EXPECT_EQ(TerminalColumns("\xef\xbc\x81"), 2);                // a full-width !
}

}  // namespace
