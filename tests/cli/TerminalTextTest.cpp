// What reaches a terminal of an instrument's text: its control characters
// made visible, the rest as it is; the bench's summary keeps every text
// whole, wrapped under its row on a narrow terminal.

#include <gtest/gtest.h>

#include "cli/BenchTable.h"
#include "cli/TerminalText.h"
#include "update/TextWrap.h"

namespace {

// Each row gives raw bytes and the exact text expected. A control character becomes a backslash,
// an x and two lower-case hex digits, so ESC (0x1b) shows as four plain characters.
TEST(TerminalText, ControlCharactersAreShownAndTextIsKept)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // The CSI literal is split before "2J" because a hex escape takes in every hex digit that
    // follows, so the 2 would join 9b. C2 9B is valid UTF-8 for U+009B and shows as one \x9b. C0
    // 9B would give ESC (0x1b) in a lax decoder, so both its bytes are shown instead.
    const Case cases[] = {
        {"plain", "F5-000123", "F5-000123"},
        {"escape sequence", "F5-\x1b[31mRED", "F5-\\x1b[31mRED"},
        {"title and bell", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"line end and tab", "a\nb\tc\r", "a\\x0ab\\x09c\\x0d"},
        {"delete", "a\x7f", "a\\x7f"},
        {"C1 control (CSI) as UTF-8", "a\xc2\x9b" "2J", "a\\x9b2J"},
        {"bytes that are no UTF-8", "a\xff\xc3", "a\\xff\\xc3"},
        {"overlong form of ESC", "\xc0\x9b", "\\xc0\\x9b"},
        {"other text kept", "Gr\xc3\xbc\xc3\x9f \xe2\x80\xa6", "Gr\xc3\xbc\xc3\x9f \xe2\x80\xa6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VisibleText(c.in), c.out) << c.name;
    // Unlike VisibleText, which turns a line end into \x0a, VisibleLines keeps it and still shows
    // the ESC.
    EXPECT_EQ(VisibleLines(wxString::FromUTF8("one\ntwo\x1b")), "one\ntwo\\x1b");
}

TEST(TerminalText, ASerialOfWhiteSpaceOnlyIsNone)
{
    EXPECT_TRUE(IsBlankSerial(""));
    EXPECT_TRUE(IsBlankSerial("\t"));
    EXPECT_TRUE(IsBlankSerial("  "));
    EXPECT_FALSE(IsBlankSerial(" F5-1"));
}

TEST(BenchSummary, EveryTextWholeWrappedUnderItsRowWhenNarrow)
{
    BenchOutcome failed;
    failed.serial = "F5-000123";
    failed.text = CShownText::Verbatim(
        "ERROR: Lost contact with the Fennik 5 while it was writing block 17 of 40.");
    BenchOutcome longSerial;
    longSerial.serial = "F5-" + std::string(40, '7');
    longSerial.code = ExitCode::Ok;
    longSerial.text = CShownText("Update completed successfully.");

    // With 0 columns nothing is wrapped, so the long message must be found in one piece, and the
    // 43-character serial uncut with its result one space after it.
    const std::string wide = CBenchTable::Summary({failed, longSerial}, 0);
    EXPECT_NE(wide.find(failed.text.English().utf8_string()), std::string::npos) << wide;
    EXPECT_NE(wide.find(longSerial.serial.utf8_string() + " ok"), std::string::npos) << wide;

    const int columns = 79;
    const std::string narrow = CBenchTable::Summary({failed}, columns);
    std::string joined;
    std::size_t start = 0;
    for (std::size_t end; (end = narrow.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = narrow.substr(start, end - start);
        EXPECT_LE(TerminalColumns(line), columns) << line;
        // Lines indented by four spaces carry the message. Joined again with single spaces they
        // must give it back exactly, so a word lost, repeated or left on the serial's own line
        // fails the comparison below.
        if (line.rfind("    ", 0) == 0)
            joined += (joined.empty() ? "" : " ") + line.substr(4);
    }
    EXPECT_EQ(joined, failed.text.English().utf8_string()) << narrow;

    // Japanese has no spaces, and each of its characters takes two columns.
    BenchOutcome japanese = failed;
    japanese.text = CShownText::Verbatim(wxString::FromUTF8(
        "\xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc: \xe5\x8f\x97\xe4\xbf\xa1\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf"
        "\xe3\x81\xab\xe3\x83\x81\xe3\x82\xa7\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb5\xe3\x83\xa0\xe3\x82\xa8"
        "\xe3\x83\xa9\xe3\x83\xbc\xe3\x81\x8c\xe3\x81\x82\xe3\x82\x8a\xe3\x81\xbe\xe3\x81\x99\xe3\x80\x82"));
    const std::string cjk = CBenchTable::Summary({japanese}, 40);
    start = 0;
    // Just the width is checked here: joining the pieces with spaces would not give back a text
    // that has none.
    for (std::size_t end; (end = cjk.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(TerminalColumns(cjk.substr(start, end - start)), 40) << cjk;
    // Three characters need 6 columns, one too many; two take 4 and the ellipsis 1, which fills
    // the 5.
    EXPECT_EQ(CBenchTable::Column("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 5),
              "\xe6\x97\xa5\xe6\x9c\xac\xe2\x80\xa6");  // 日本語 cut to 日本…
}

TEST(BenchSummary, TheSerialColumnIsAsWideAsTheLongestSerial)
{
    EXPECT_EQ(CBenchTable::SerialWidth({"F5-1", "F5-000123456789"}, 0), 15);
    // A four-character serial still gets 6 columns, the least width the column takes here.
    EXPECT_EQ(CBenchTable::SerialWidth({"F5-1"}, 0), 6);
    // Cut only past the terminal's width, and then with "…".
    EXPECT_EQ(CBenchTable::SerialWidth({std::string(70, '7')}, 80), 70);
    EXPECT_EQ(CBenchTable::SerialWidth({std::string(200, '7')}, 80), 80);
    // Seven characters and the one-column ellipsis make up the 8.
    EXPECT_EQ(CBenchTable::Column("F5-000123456789", 8), "F5-0001\xe2\x80\xa6");
}

}  // namespace
