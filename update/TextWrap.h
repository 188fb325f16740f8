#pragma once

// Lines of a shown text for a space of a given width: the window's status
// label (in pixels) and the terminal's summary (in columns) break alike.
// Japanese and Chinese have no spaces between words; their lines break
// between any two characters, but never before closing punctuation nor
// after opening punctuation.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The text (UTF-8) in lines that each measure at most width, broken after a
// space (which then ends neither line) or beside a CJK character. A piece
// that has no break and is wider than a line is cut between characters. A
// line feed in the text always ends a line.
std::vector<std::string> WrapText(std::string_view utf8, int width,
                                  const std::function<int(std::string_view)>& measure);

// The columns a terminal gives UTF-8 text: two for a wide (CJK) character,
// none for a combining mark, one for any other.
int TerminalColumns(std::string_view utf8);
