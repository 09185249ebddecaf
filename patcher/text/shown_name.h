// Names the program did not choose (file names, archive members, the text of
// a cue sheet) as a message shows them: a control character could otherwise
// recolour or clear the player's terminal, or split one error line in two.
#pragma once

#include <string>
#include <string_view>

namespace patcher::text {

// `name` with each control character written as an escape: the C0 controls
// and DEL as "\xHH" (ESC is "\x1b", a line feed "\x0a"), the C1 controls
// U+0080 to U+009F as "\u0080" to "\u009f". Everything else, backslashes and
// bytes that are not UTF-8 included, stays as it is, so an ordinary path
// reads exactly as the player wrote it.
std::string shownName(std::string_view name);

}  // namespace patcher::text
