#!/usr/bin/env python3
"""The player's guide's table of messages, for the page.

usage: guide_rows.py PLAYERS.md OUT.js
Reads every row of the tables under "## Every message" (a message in
backticks, then its meaning: the English text, then the Chinese) and writes
them as the script OUT.js, which defines GUIDE_ROWS for guide.js: each row's
messages as patterns (the guide's capitals PATH, N, HEX, ... standing for any
text) and its meaning in each language.
"""
import json
import re
import sys

PLACEHOLDERS = ["N.NNs", "PATH", "HEX", "NAME", "TRACKS", "CAUSE", "VALUE", "ARG", "LINE",
                "FILE", "CODE", "N"]
PLACEHOLDER = re.compile(r"(?<![A-Za-z0-9_])(" + "|".join(re.escape(p) for p in PLACEHOLDERS) +
                         r")(?![A-Za-z0-9_])")
CJK = re.compile(r"[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]")
CODE = re.compile(r"`([^`]+)`")


def pattern(message):
    """A regular expression (JavaScript syntax) for one message line."""
    pieces = []
    last = 0
    for match in PLACEHOLDER.finditer(message):
        pieces.append(re.escape(message[last:match.start()]))
        pieces.append(".+?")
        last = match.end()
    pieces.append(re.escape(message[last:]))
    return "^" + "".join(pieces).replace("\\ ", " ") + "$"


def split_meaning(meaning):
    """(English, Chinese): the Chinese starts with the sentence that holds
    the first Chinese character."""
    first = CJK.search(meaning)
    if not first:
        return meaning.strip(), meaning.strip()
    cut = max(meaning.rfind(". ", 0, first.start()), meaning.rfind(") ", 0, first.start()),
              meaning.rfind("! ", 0, first.start()))
    cut = cut + 2 if cut >= 0 else first.start()
    return meaning[:cut].strip(), meaning[cut:].strip()


def plain(text):
    return CODE.sub(r"\1", text).replace("<br>", " ")


def rows(guide):
    section = guide.split("\n## Every message", 1)[1].split("\n## ", 1)[0]
    for line in section.splitlines():
        if not line.startswith("| `"):
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split(" | ")]
        if len(cells) < 2:
            continue
        messages = CODE.findall(cells[0])
        english, chinese = split_meaning(cells[-1])
        yield {"patterns": [pattern(m.strip()) for m in messages],
               "en": plain(english), "zh": plain(chinese)}


def main():
    guide_path, out_path = sys.argv[1:3]
    with open(guide_path, encoding="utf-8") as f:
        table = list(rows(f.read()))
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("// Made by guide_rows.py from PLAYERS.md: do not edit.\n'use strict';\n")
        f.write("const GUIDE_ROWS = " + json.dumps(table, ensure_ascii=False, indent=1) + ";\n")


if __name__ == "__main__":
    main()
