/*
 * Checks how decodeMetadata turns a JSON document into a PatchHeader and how it words its
 * refusals. One table pairs a document with the whole record expected from it, the other with the
 * exact error text. Both tests pass a row's bytes through decode into a fresh header, so no row
 * depends on another. When a comparison fails, GoogleTest prints the records through the PrintTo
 * overloads, which have to stay outside the unnamed namespace for argument-dependent lookup to
 * find them.
 */
#include "patcher/patch/metadata_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace patcher::patch {

// Readable failure output for the decoded record.
void PrintTo(const SectorRun& run, std::ostream* os) {
  *os << "[" << run.First << "," << run.Count << "]";
}

// Prints the record on one line. The cue text and the base names go through PrintToString, which
// quotes and escapes them, so control characters such as \r\n show up in the failure text instead
// of breaking it up.
void PrintTo(const PatchHeader& h, std::ostream* os) {
  // Each entry is followed by a comma, the last one too: changed_lbas of 16 and 17 print as
  // changed=[16,17,].
  const auto ints = [&](const char* key, const std::vector<int64_t>& list) {
    *os << " " << key << "=[";
    for (int64_t v : list) *os << v << ",";
    *os << "]";
  };
  // Runs bring their own brackets and need no separator: {200, 3} and {300, 0} print as
  // chr=[[200,3][300,0]].
  const auto runs = [&](const char* key, const std::vector<SectorRun>& list) {
    *os << " " << key << "=[";
    for (const SectorRun& r : list) PrintTo(r, os);
    *os << "]";
  };
  *os << "{o1=" << h.OrigTrack1Bytes << "/" << h.OrigTrack1SHA256 << " o2=" << h.OrigTrack2Bytes
      << "/" << h.OrigTrack2SHA256 << " t1=" << h.TargetTrack1Bytes << "/" << h.TargetTrack1SHA256
      << " cue=" << ::testing::PrintToString(h.CueText) << " bases={";
  for (const auto& [name, run] : h.Bases) {
    *os << ::testing::PrintToString(name) << ":";
    PrintTo(run, os);
  }
  *os << "}";
  // A field added to the record has to be printed as well, or two records that differ only in it
  // would look alike in a failure.
  ints("changed", h.ChangedLBAs);
  runs("prg", h.PrgFiles);
  runs("chr", h.ChrFiles);
  runs("w", h.WFiles);
  runs("other", h.OtherRuns);
  ints("raw", h.RawOverrideLBAs);
  ints("streams", h.StreamSizes);
  *os << "}";
}

namespace {

// Passes a pointer and a length, so the document's end is stated and not found by a terminating
// NUL; the rows that break off early rely on it.
Status decode(const std::string& json, PatchHeader& header) {
  return decodeMetadata({reinterpret_cast<const uint8_t*>(json.data()), json.size()}, header);
}

// `depth` times `open`, then `inner`, then `depth` times `close`.
std::string nested(const std::string& open, const std::string& close, size_t depth,
                   const std::string& inner = "") {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  // An empty `close` leaves the levels open: depth 3 with `[` gives `[[[`. The row with unclosed
  // arrays is built this way.
  for (size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// Deep enough that a decoder calling itself once per level would be likely to run out of stack.
// The expected offset 100006 in the error table is this depth plus the 6 bytes before the first
// bracket, so a new value here means a new text there.
constexpr size_t kDeep = 100000;

// Repeats U+FFFD, which takes three bytes in UTF-8. The decoder is expected to put in one for each
// invalid byte, not one for each broken sequence: the encoded surrogate ED A0 80 gives three, and
// E2 82, cut off by the closing quote, gives two.
std::string replacementChars(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "\xEF\xBF\xBD";
  return text;
}

// A document and the full record it must yield. `want` starts from a default PatchHeader, so a row
// names just the fields it expects to change, and the comparison also catches a value that lands
// in a field the row leaves out.
struct DecodeCase {
  const char* name;
  std::string json;
  PatchHeader want;
};

// The rows fix what repetition and null mean for each kind of value. A repeated integer, text or
// list takes the later value, while `bases` is merged by name: prg [1, 2] followed by prg [5] ends
// as (5, 0), and chr from the first object stays. A null leaves an integer or text as it was,
// empties a list, clears `bases`, and counts as zero inside a list or a new pair.
const std::vector<DecodeCase>& decodeCases() {
  // Built on the first call and kept from then on, so returning a reference is sound. Some
  // literals are split after a hex escape because the next character is a hex digit too: unsplit,
  // `\xC3b` would be read as one escape.
  static const std::vector<DecodeCase> cases = {
      {"every field",
       R"({"orig_track1_bytes": 481720176, "orig_track1_sha256": "aa",
           "orig_track2_bytes": 2869440, "orig_track2_sha256": "bb",
           "target_track1_bytes": 490000000, "target_track1_sha256": "cc",
           "cue_text": "FILE \"Track1.bin\" BINARY\r\n",
           "bases": {"prg": [10, 2], "chr": [20, 3], "w": [30, 4], "extra": [1, 1]},
           "changed_lbas": [16, 17], "prg_files": [[100, 2]], "chr_files": [[200, 3], [300, 0]],
           "w_files": [], "other_runs": [[204800, 5]], "raw_override_lbas": [150],
           "stream_sizes": [1, 2, 3, 0, 5, 6]})",
       {.OrigTrack1Bytes = 481720176,
        .OrigTrack1SHA256 = "aa",
        .OrigTrack2Bytes = 2869440,
        .OrigTrack2SHA256 = "bb",
        .TargetTrack1Bytes = 490000000,
        .TargetTrack1SHA256 = "cc",
        .CueText = "FILE \"Track1.bin\" BINARY\r\n",
        .Bases = {{"prg", {10, 2}}, {"chr", {20, 3}}, {"w", {30, 4}}, {"extra", {1, 1}}},
        .ChangedLBAs = {16, 17},
        .PrgFiles = {{100, 2}},
        .ChrFiles = {{200, 3}, {300, 0}},
        .OtherRuns = {{204800, 5}},
        .RawOverrideLBAs = {150},
        .StreamSizes = {1, 2, 3, 0, 5, 6}}},
      {"null document", "null", {}},
      {"JSON white space around", " \t\r\n{ }\n\t ", {}},

      // Member names: exact, then without regard to case.
      {"upper and mixed case keys",
       R"({"STREAM_SIZES": [1], "Cue_Text": "c", "BASES": {"prg": [1, 2]}})",
       {.CueText = "c", .Bases = {{"prg", {1, 2}}}, .StreamSizes = {1}}},
      {"long s folds to s", "{\"\xC5\xBFtream_\xC5\xBFizes\": [7]}", {.StreamSizes = {7}}},
      {"escaped long s folds to s", R"({"\u017Ftream_sizes": [7]})", {.StreamSizes = {7}}},
      {"Kelvin sign folds to k",
       "{\"orig_trac\xE2\x84\xAA"
       "1_bytes\": 9}",
       {.OrigTrack1Bytes = 9}},
      {"escaped key", R"({"cue\u005ftext": "x"})", {.CueText = "x"}},
      {"dotted capital I is not i", "{\"or\xC4\xB0g_track1_bytes\": 9}", {}},
      {"bases names are not folded",
       R"({"bases": {"PRG": [1, 2], "prg": [3, 4]}})",
       {.Bases = {{"PRG", {1, 2}}, {"prg", {3, 4}}}}},
      {"unknown members skipped whatever their value",
       R"({"x": {"a": [1, {"b": null}], "c": "s\u00e9"}, "y": -1.5e+3, "z": true, "f": false,
           "n": null, "orig_track1_bytesx": "no", "cue_text": "kept"})",
       {.CueText = "kept"}},

      // Repeated members.
      {"later integer decides",
       R"({"orig_track1_bytes": 1, "ORIG_TRACK1_BYTES": 2})",
       {.OrigTrack1Bytes = 2}},
      {"later text decides", R"({"cue_text": "a", "cue_text": "b"})", {.CueText = "b"}},
      {"later list replaces",
       R"({"changed_lbas": [1, 2], "changed_lbas": [3]})",
       {.ChangedLBAs = {3}}},
      {"bases merged, a name read again replaced",
       R"({"bases": {"prg": [1, 2], "chr": [3, 4]}, "bases": {"prg": [5], "w": [7, 8]}})",
       {.Bases = {{"prg", {5, 0}}, {"chr", {3, 4}}, {"w", {7, 8}}}}},

      // null.
      {"null keeps an integer",
       R"({"orig_track1_bytes": 5, "orig_track1_bytes": null})",
       {.OrigTrack1Bytes = 5}},
      {"null keeps a text", R"({"cue_text": "a", "cue_text": null})", {.CueText = "a"}},
      {"null empties a list", R"({"prg_files": [[1, 2]], "prg_files": null})", {}},
      {"null removes every base", R"({"bases": {"prg": [1, 1]}, "bases": null})", {}},
      {"null list entries are zero",
       R"({"changed_lbas": [null, 3], "prg_files": [null, [1, null]]})",
       {.ChangedLBAs = {0, 3}, .PrgFiles = {{0, 0}, {1, 0}}}},
      {"null base is added as an empty run",
       R"({"bases": {"chr": null}})",
       {.Bases = {{"chr", {0, 0}}}}},
      {"null base read again keeps its run",
       R"({"bases": {"chr": [4, 5]}, "bases": {"chr": null}})",
       {.Bases = {{"chr", {4, 5}}}}},

      // Pairs of any length.
      {"pair [100] has count 0", R"({"prg_files": [[100]]})", {.PrgFiles = {{100, 0}}}},
      {"pair [] is (0, 0)", R"({"other_runs": [[]]})", {.OtherRuns = {{0, 0}}}},
      {"pair elements past the second ignored",
       R"({"w_files": [[1, 2, 3, "x", [[{}]], 1.5]]})",
       {.WFiles = {{1, 2}}}},
      {"deep nesting ignored past the second element",
       std::string(R"({"w_files": [[1, 2, )") + nested("[", "]", kDeep) + "]]}",
       {.WFiles = {{1, 2}}}},

      // Integers.
      {"signed 64-bit limits",
       R"({"stream_sizes": [9223372036854775807, -9223372036854775808, -0, 0]})",
       {.StreamSizes = {INT64_MAX, INT64_MIN, 0, 0}}},

      // Texts.
      {"every escape",
       R"({"cue_text": "\"\\\/\b\f\n\r\t\u0041\u00e9\u20AC\ud83d\ude00"})",
       {.CueText = "\"\\/\b\f\n\r\tA\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}},
      {"lone surrogates become U+FFFD",
       R"({"cue_text": "\ud800x\udc00\ud800\ud83d\ude00\ud800"})",
       {.CueText = "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80\xEF\xBF\xBD"}},
      {"valid UTF-8 kept",
       "{\"cue_text\": \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"}",
       {.CueText = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"}},
      {"each invalid UTF-8 byte becomes U+FFFD",
       // stray byte, truncated 2-byte, encoded surrogate, overlong, above U+10FFFF, cut at the end
       "{\"cue_text\": \"a\xFF\xC3"
       "b\xED\xA0\x80\xC0\x80\xF4\x90\x80\x80\xE2\x82\"}",
       {.CueText = std::string("a") + replacementChars(2) + "b" + replacementChars(3 + 2 + 4 + 2)}},

      // Depth inside skipped members.
      {"deep arrays in a skipped member",
       std::string(R"({"x": )") + nested("[", "]", kDeep) + R"(, "cue_text": "after"})",
       {.CueText = "after"}},
      {"deep objects in a skipped member",
       std::string(R"({"x": )") + nested(R"({"a": )", "}", kDeep, "1") +
           R"(, "cue_text": "after"})",
       {.CueText = "after"}},
  };
  return cases;
}

// Member names match by case folding that reaches beyond ASCII: U+017F counts as s and the Kelvin
// sign as k, but U+0130 does not count as i. Names inside `bases` are compared exactly, so PRG and
// prg are two entries.
TEST(MetadataReaderTest, DecodesDocuments) {
  for (const DecodeCase& c : decodeCases()) {
    SCOPED_TRACE(c.name);
    // Has to be new for each row: what a null keeps must come from an earlier member of the same
    // document, not from the row before.
    PatchHeader header;
    Status status = decode(c.json, header);
    // A refused document ends the whole test, while a wrong record is only noted and the next row
    // still runs.
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(header, c.want);
  }
}

// A document and the complete message it must be refused with. Offsets count bytes from 0: in
// `{"x": 01}` the zero is at 6 and the 1 that may not follow it at 7. A fault in the value of a
// known member is prefixed with the canonical name, so CUE_TEXT is reported as cue_text; a fault
// in a skipped member has no prefix.
struct ErrorCase {
  const char* name;
  std::string json;
  std::string error;
};

// Which byte the offset names depends on the fault. An unterminated string is reported at its
// opening quote (13 in the cue_text row), a control character at the character itself (15), a bad
// escape at its backslash, and a value of the wrong kind at its first byte. An escape after a high
// surrogate is judged by itself, hence 13 and not 7.
const std::vector<ErrorCase>& errorCases() {
  static const std::vector<ErrorCase> cases = {
      // The document as a whole.
      {"empty", "", "unexpected end of metadata at offset 0"},
      {"only white space", " \n ", "unexpected end of metadata at offset 3"},
      {"byte order mark", "\xEF\xBB\xBF{}", "byte order mark at offset 0"},
      {"white space other than JSON's", "\f{}", "unexpected byte 0x0C at offset 0"},
      {"array at the top", "[]", "expected an object, found an array at offset 0"},
      {"string at the top", R"("x")", "expected an object, found a string at offset 0"},
      {"number at the top", " 12", "expected an object, found a number at offset 1"},
      {"true at the top", "true", "expected an object, found a boolean at offset 0"},
      {"second value", "{} {}", "unexpected data after the metadata at offset 3"},
      {"byte after the object", "null\xFF", "unexpected data after the metadata at offset 4"},
      {"misspelt null", "nul", "unexpected end of metadata at offset 3"},
      {"deep arrays at the top", nested("[", "]", kDeep),
       "expected an object, found an array at offset 0"},
      {"unclosed deep arrays in a skipped member",
       std::string(R"({"x": )") + nested("[", "", kDeep),
       "unexpected end of metadata at offset 100006"},

      // Syntax inside the object.
      {"missing value", R"({"a": })", "unexpected character '}' at offset 6"},
      {"trailing comma", R"({"a": 1,})", "unexpected character '}' at offset 8"},
      {"missing colon", R"({"a" 1})", "unexpected character '1' at offset 5"},
      {"unquoted name", "{a: 1}", "unexpected character 'a' at offset 1"},
      {"trailing comma in a skipped array", R"({"x": [1, ]})",
       "unexpected character ']' at offset 10"},
      {"leading zero", R"({"x": 01})", "unexpected character '1' at offset 7"},
      {"minus alone", R"({"x": -})", "unexpected character '}' at offset 7"},
      {"fraction without digits", R"({"x": 1.})", "unexpected character '}' at offset 8"},
      {"exponent without digits", R"({"x": 1e+})", "unexpected character '}' at offset 9"},
      {"unterminated string", R"({"cue_text": "abc)", "cue_text: unterminated string at offset 13"},
      {"control character in a string", "{\"cue_text\": \"a\nb\"}",
       "cue_text: control character 0x0A in string at offset 15"},
      {"unknown escape", R"({"x": "\q"})", "invalid escape in string at offset 7"},
      {"short \\u escape", R"({"x": "\u12G4"})", "invalid \\u escape in string at offset 7"},
      {"broken escape after a high surrogate", R"({"x": "\ud800\u12"})",
       "invalid \\u escape in string at offset 13"},

      // Integers.
      {"fraction in a list", R"({"changed_lbas": [1.0]})",
       "changed_lbas: number is not an integer at offset 18"},
      {"exponent", R"({"orig_track1_bytes": 1e3})",
       "orig_track1_bytes: number is not an integer at offset 22"},
      {"above the signed 64-bit range", R"({"stream_sizes": [9223372036854775808]})",
       "stream_sizes: integer out of the signed 64-bit range at offset 18"},
      {"below the signed 64-bit range", R"({"prg_files": [[0, -9223372036854775809]]})",
       "prg_files: integer out of the signed 64-bit range at offset 19"},

      // Values of the wrong kind.
      {"string for an integer", R"({"orig_track1_bytes": "1"})",
       "orig_track1_bytes: expected an integer, found a string at offset 22"},
      {"number for a text", R"({"cue_text": 1})",
       "cue_text: expected a string, found a number at offset 13"},
      {"boolean for a text", R"({"CUE_TEXT": false})",
       "cue_text: expected a string, found a boolean at offset 13"},
      {"object for a list", R"({"changed_lbas": {}})",
       "changed_lbas: expected an array, found an object at offset 17"},
      {"number for a pair", R"({"prg_files": [1]})",
       "prg_files: expected a [first, count] array, found a number at offset 15"},
      {"boolean inside a pair", R"({"prg_files": [[true]]})",
       "prg_files: expected an integer, found a boolean at offset 16"},
      {"array inside an integer list", R"({"changed_lbas": [[1]]})",
       "changed_lbas: expected an integer, found an array at offset 18"},
      {"number for bases", R"({"bases": 1})",
       "bases: expected an object, found a number at offset 10"},
      {"array for bases", R"({"bases": []})",
       "bases: expected an object, found an array at offset 10"},
      {"object for a base", R"({"bases": {"prg": {}}})",
       "bases: expected a [first, count] array, found an object at offset 18"},
  };
  return cases;
}

// The whole message is compared, so wording, prefix and offset are all fixed. What the header
// holds after a refusal is not looked at; the rows promise nothing about fields decoded before the
// fault.
TEST(MetadataReaderTest, RefusesDocumentsSayingWhatAndWhere) {
  for (const ErrorCase& c : errorCases()) {
    SCOPED_TRACE(c.name);
    PatchHeader header;
    Status status = decode(c.json, header);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.message(), c.error);
  }
}

}  // namespace
}  // namespace patcher::patch
