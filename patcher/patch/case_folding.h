// Unicode simple case folding, for matching metadata member names without
// regard to letter case ("STREAM_SIZES", "ſtream_ſizes" and "stream_sizes"
// are the same name).
#pragma once

#include <string_view>

namespace patcher::patch {

// The simple (one code point to one) case fold of `c`; `c` itself when it
// has none. Two code points differ only by case exactly when their folds match.
char32_t simpleCaseFold(char32_t c);

// Whether two UTF-8 texts are equal after simple case folding of every code
// point. A byte that is not well-formed UTF-8 matches only the same byte.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace patcher::patch
