// What a terminal shows after a program's output: for tests that run a
// program on a pseudo-terminal and check what the player sees, whatever
// was written over on the way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace patcher::test_support {

// The rows of a terminal `columns` wide after `bytes`, each without its
// trailing blanks, trailing empty rows left out. Understands what the
// programs write: characters (a UTF-8 sequence takes one column), carriage
// return, line feed (to the next row, as after the terminal's own CR LF),
// ESC [ K (erase to the row's end); a character written past the row's last
// column starts the next row, as xterm wraps. Any other escape sequence
// shows as "<ESC>".
std::vector<std::string> terminalScreen(std::string_view bytes, int columns);

// The lines of `text`, split at its line feeds; a last line feed ends the last line.
std::vector<std::string> linesOf(std::string_view text);

}  // namespace patcher::test_support
