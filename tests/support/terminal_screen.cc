/*
 * Replays a program's output on a grid of cells and returns the rows as text, and also splits
 * plain text into lines. One pass over the bytes moves a cursor and writes cells, and a second
 * joins each row and trims it.
 */
#include "tests/support/terminal_screen.h"

namespace patcher::test_support {

std::vector<std::string> terminalScreen(std::string_view bytes, int columns) {
  std::vector<std::vector<std::string>> rows(1);  // a character per cell
  size_t row = 0;
  size_t column = 0;
  bool wrapNext = false;  // the last column is written: the next character wraps
  const auto put = [&](std::string character) {
    // The wrap waits for the next character. At 3 columns "abcd" puts d on the second row, while
    // "abc\r\n" moves down one row, not two.
    if (wrapNext) {
      ++row;
      column = 0;
      wrapNext = false;
    }
    if (rows.size() <= row) rows.resize(row + 1);
    std::vector<std::string>& cells = rows[row];
    // Cells skipped on the way to the column become blanks.
    if (cells.size() <= column) cells.resize(column + 1, " ");
    cells[column] = std::move(character);
    if (column + 1 == static_cast<size_t>(columns)) {
      wrapNext = true;
    } else {
      ++column;
    }
  };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r') {
      column = 0;
      wrapNext = false;
    } else if (c == '\n') {
      // The column stays as it is, and only a carriage return sets it to 0.
      ++row;
      wrapNext = false;
      if (rows.size() <= row) rows.resize(row + 1);
    } else if (c == '\x1b') {
      if (bytes.substr(i, 3) == "\x1b[K") {
        // The cell under the cursor goes too, and a row that ends before it has nothing to erase.
        if (row < rows.size() && rows[row].size() > column) rows[row].resize(column);
        wrapNext = false;
        i += 2;
      } else {
        for (char shown : std::string_view("<ESC>")) put(std::string(1, shown));
      }
    } else {
      size_t length = 1;
      // Bytes of the form 10xxxxxx continue a character, so E5 85 89 is put as one cell with
      // length 3.
      while (i + length < bytes.size() &&
             (static_cast<unsigned char>(bytes[i + length]) & 0xC0) == 0x80) {
        ++length;
      }
      put(std::string(bytes.substr(i, length)));
      i += length - 1;
    }
  }
  std::vector<std::string> screen;
  for (const std::vector<std::string>& cells : rows) {
    std::string text;
    for (const std::string& cell : cells) text += cell;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    screen.push_back(text);
  }
  while (!screen.empty() && screen.back().empty()) screen.pop_back();
  return screen;
}

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    // Without a last line feed the rest was the last line. With one, the text runs empty and no
    // extra line is added.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace patcher::test_support
