#!/usr/bin/env python3
"""Every text the programs show a user has its entry in the player's guide.

usage: guide_messages.py GUIDE [SOURCE_DIR_OR_FILE...]
The sources default to the player's program, the folder patcher/ beside the
guide, so that a new folder there is covered from the start. (mkpatch is for
patch authors; its texts are explained by its usage text and the README.)

A text counts as shown to the user when it is a string literal (adjacent
literals joined, PRId64-style macros read as a conversion) in one of the
scanned source folders that either holds words (a blank between two other
characters) or is the first argument of a function that makes a message.
Each such text is cut at its printf conversions and line breaks, and every
piece that holds a letter must appear verbatim in the guide. So a new
message fails this test until the guide explains it, and a message whose
wording changes fails until the guide follows.
"""
import re
import sys
from pathlib import Path

# Functions whose first string argument is a message, even a one-word one.
MESSAGE_MAKERS = {"error", "withContext", "failure", "errorAt", "printLine", "writeStdout",
                  "writeStderr", "format", "snprintf"}

# Texts with blanks that no user ever sees, each with the reason.
NOT_SHOWN = {
    # A static_assert's message is read by the compiler, never printed.
    "kErrorTexts must list every XzError in the enum's order",
    # After a switch that returns for every kind of track location: never reached.
    ": a track of an unknown kind",
}

# Source files none of whose texts a user ever sees, each with the reason.
NOT_SHOWN_FILES = {
    # The .7z header reader's and the LZMA2 block walk's faults only send an
    # archive back to libarchive's reading, which says what is wrong.
    "patcher/archive/seven_zip_layout.cc",
    "patcher/archive/seven_zip_cursor.h",
    "patcher/archive/lzma2_blocks.cc",
}

CONVERSION = re.compile(r"%[-+ #0]*[0-9*]*(?:\.[0-9*]+)?(?:hh|h|ll|l|j|z|t|L)?[diouxXeEfgGcspaA]")
WORDS = re.compile(r"\S \S")


def tokens(text):
    """(kind, value, line) for the identifiers, punctuation and string literals of C++ text."""
    i, line, n = 0, 1, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            at_line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if at_line_start and c == "#":  # preprocessor line, with continuations
            while i < n and text[i] != "\n":
                i += 2 if text[i] == "\\" and i + 1 < n else 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.index("*/", i + 2)
            line += text.count("\n", i, end)
            i = end + 2
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^(]*)\(', text[i:])
        if raw:
            end = text.index(")" + raw.group(1) + '"', i + raw.end())
            yield ("string", text[i + raw.end():end], line)
            line += text.count("\n", i, end)
            i = end + len(raw.group(1)) + 2
            continue
        prefixed = re.match(r'(?:u8|u|U|L)?"', text[i:])
        if prefixed:
            j = i + prefixed.end()
            while text[j] != '"':
                j += 2 if text[j] == "\\" else 1
            yield ("string", decode(text[i + prefixed.end():j]), line)
            i = j + 1
            continue
        if c == "'":
            j = i + 1
            while text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        word = re.match(r"[A-Za-z_][A-Za-z_0-9]*", text[i:])
        if word:
            yield ("name", word.group(0), line)
            i += word.end()
            continue
        number = re.match(r"[0-9][0-9A-Za-z_.']*", text[i:])
        if number:
            i += number.end()
            continue
        yield ("punct", c, line)
        i += 1


def decode(body):
    """The text of a string literal's body: escapes read, UTF-8 kept."""
    out = bytearray()
    i = 0
    raw = body.encode("utf-8")
    while i < len(raw):
        if raw[i] != 0x5C:
            out.append(raw[i])
            i += 1
            continue
        e = chr(raw[i + 1])
        if e == "x":
            m = re.match(rb"[0-9A-Fa-f]+", raw[i + 2:])
            out.append(int(m.group(0), 16) & 0xFF)
            i += 2 + m.end()
        elif e in "01234567":
            m = re.match(rb"[0-7]{1,3}", raw[i + 1:])
            out.append(int(m.group(0), 8) & 0xFF)
            i += 1 + m.end()
        else:
            out += {"n": b"\n", "t": b"\t", "r": b"\r", "v": b"\v", "f": b"\f", "a": b"\a",
                    "b": b"\b", "0": b"\0"}.get(e, e.encode())
            i += 2
    return out.decode("utf-8", errors="replace")


def shown_texts(path):
    """(line, text) for each text of one source file that a user may see."""
    toks = list(tokens(path.read_text(encoding="utf-8")))
    i = 0
    while i < len(toks):
        if toks[i][0] != "string":
            i += 1
            continue
        start, text = i, ""
        while i < len(toks):
            kind, value, _ = toks[i]
            if kind == "string":
                text += value
            elif kind == "name" and value.startswith("PRI") and i + 1 < len(toks) \
                    and toks[i + 1][0] == "string":
                text += "d"
            else:
                break
            i += 1
        first_argument = (start >= 2 and toks[start - 1][1] in "(" and toks[start - 2][0] == "name"
                          and toks[start - 2][1] in MESSAGE_MAKERS)
        if first_argument or WORDS.search(text):
            yield toks[start][2], text


def pieces(text):
    for part in CONVERSION.split(text.replace("%%", "%")):
        for piece in part.split("\n"):
            piece = piece.strip()
            if re.search(r"[^\W\d_]", piece):
                yield piece


def main():
    guide_path, source_dirs = Path(sys.argv[1]), [Path(d) for d in sys.argv[2:]]
    if not source_dirs:
        root = guide_path.resolve().parent
        source_dirs = [root / "patcher"]
    guide = guide_path.read_text(encoding="utf-8")
    missing, seen = [], set()
    for source_dir in source_dirs:
        files = [source_dir] if source_dir.is_file() else \
            sorted(p for p in source_dir.rglob("*") if p.suffix in (".cc", ".h", ".inc"))
        for path in files:
            if any(path.as_posix().endswith("/" + quiet) for quiet in NOT_SHOWN_FILES):
                continue
            for line, text in shown_texts(path):
                if text in NOT_SHOWN:
                    continue
                for piece in pieces(text):
                    seen.add(piece)
                    if piece not in guide:
                        missing.append(f"{path}:{line}: {piece!r}")
    # The scan itself must work: these texts are certainly printed.
    for known in ("Track 1 mismatch!", "ERROR:", "cannot decompress stream"):
        if known not in seen:
            missing.append(f"(scanner) did not find the message {known!r} in the sources")
    for entry in missing:
        print(f"not in {guide_path.name}: {entry}")
    if missing:
        print(f"{len(missing)} text(s) missing: add each message to the guide, with its meaning")
        return 1
    print(f"{len(seen)} message texts, all in {guide_path.name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
