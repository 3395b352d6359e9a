#!/usr/bin/env python3
"""Keeps the log codes of the protocol library, qntldev and qntltest honest.

Every log line of these programs begins with a code: a prefix ("QN", "QND",
"QNT"), three or four digits and a level letter ("QN2001I", "QND030I"). Peers'
tools and operators' scripts look lines up by their code, so a number means
one message. The catalogue (scripts/log-codes.txt) holds every code of the
published message list with its texts. The check reads every string literal
of our sources that begins with a code, follows it through "+" and "<<" to
the parts that are fixed, and fails when

  - a code whose number the catalogue holds names a text (or a level letter)
    that the catalogue does not give that number;
  - a code of our own, not in the catalogue, names two different texts;
  - a log call's message begins with a text that carries no code.

A text compares as a prefix: either side may go on where the other ends (a
value, a detail), and the parts that the code builds at run time match
anything. Blanks are not compared.

Usage:
  check-log-codes.py                        run the check (CTest runs it)
  check-log-codes.py --collect FILE...      rebuild the catalogue from the
                                            message list's text files
"""

import argparse
import collections
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CATALOGUE = ROOT / "scripts" / "log-codes.txt"
SOURCE_TREES = ("protocol", "vdevice", "prototest")

# Texts of ours that the catalogue does not list for a number it holds, each
# with the reason it is right. A changed wording replaces the listed texts of
# that code; an added text is one more of the same family.
REWORDED = {
    # The test client's own wording of its report-file error.
    "QNT024E": ["Report file name is missing"],
}
ADDED = {
    # QND031E is the refusal of a qntldev setting's value, one text per
    # setting; these settings bound what a hostile peer can make the device
    # hold.
    "QND031E": [
        "log-repeat-lines must not be negative",
        "log-repeat-interval must be between 1 and 86400000 milliseconds",
        "max-buffered-line-bytes must be at least 65536",
        "max-connections must be between 1 and 1000000",
        "max-return-routes must not be negative",
        "return-route-timeout must not be negative",
        "max-replies-per-datagram must not be negative",
        "udp-reply-bytes-per-second must not be negative",
        "udp-reply-burst-bytes must be at least 1",
        "max-connections-per-peer must be between 1 and 1000000",
        "idle-connection-timeout must be between 0 and 86400000 milliseconds",
        "auth-peer-free-failures must be between 0 and 1000000",
        "auth-failed-proofs-per-second must be between 0 and 1000000",
        "auth-peer-forgive-interval must be between 1 and 86400000 milliseconds",
        "auth-peers must be between 1 and 10000000",
    ],
}

CODE = re.compile(r"^(Q[A-Z]{1,2}\d{3,4})([IWE])")
LOG_CALLS = {"LogError", "LogWarning", "LogInfo", "LogSummary", "LogDetail", "LogTrace", "LogDebug"}

# C++ tokens: comments, raw and plain string literals, character literals,
# names, numbers (with digit separators), blanks, and single characters.
TOKEN = re.compile(
    r"""//[^\n]*|/\*.*?\*/"""
    r"""|(?:u8|[uUL])?R"(?P<delim>[^(\s]*)\((?P<raw>.*?)\)(?P=delim)\""""
    r"""|(?:u8|[uUL])?"(?P<plain>(?:[^"\\\n]|\\.)*)\""""
    r"""|'(?:[^'\\\n]|\\.)*'"""
    r"""|(?P<name>[A-Za-z_]\w*)"""
    r"""|\d[\w'.]*"""
    r"""|\s+|.""",
    re.S,
)

WILD = "\x00"  # a part of a message built at run time


class Token:
    __slots__ = ("kind", "text", "line")

    def __init__(self, kind, text, line):
        self.kind, self.text, self.line = kind, text, line


def tokens(source):
    out = []
    line = 1
    for m in TOKEN.finditer(source):
        t = m.group(0)
        if m.group("raw") is not None:
            out.append(Token("str", m.group("raw"), line))
        elif m.group("plain") is not None:
            out.append(Token("str", m.group("plain"), line))
        elif not (t.startswith("//") or t.startswith("/*") or t.isspace()):
            out.append(Token("name" if m.group("name") else "op", t, line))
        line += t.count("\n")
    return out


def literal_at(toks, i):
    """The adjacent literals from i on, joined, and the index after them."""
    text = []
    while i < len(toks) and toks[i].kind == "str":
        text.append(re.sub(r"\\([\\\"'])", r"\1", toks[i].text))
        i += 1
    return "".join(text), i


def is_join(toks, i):
    """Length of a "+" or "<<" joining operator at i, else 0."""
    if i < len(toks) and toks[i].text == "+" and not (i + 1 < len(toks) and toks[i + 1].text in "=+"):
        return 1
    if i + 1 < len(toks) and toks[i].text == "<" and toks[i + 1].text == "<":
        return 2
    return 0


def skip_operand(toks, i):
    """Index after one operand of a join: up to the next join or the end of
    the expression at its own depth."""
    depth = 0
    while i < len(toks):
        t = toks[i].text
        if depth == 0 and (is_join(toks, i) or t in ",;)]}?:"):
            return i
        if t in "([{":
            depth += 1
        elif t in ")]}":
            depth -= 1
        i += 1
    return i


def message_template(toks, i):
    """The message that starts with the code literal at i: its fixed parts,
    with WILD where a part is built at run time."""
    text, i = literal_at(toks, i)
    parts = [text]
    while True:
        n = is_join(toks, i)
        if not n:
            break
        i += n
        if i < len(toks) and toks[i].kind == "str":
            text, i = literal_at(toks, i)
            parts.append(text)
        else:
            parts.append(WILD)
            i = skip_operand(toks, i)
    return "".join(parts)


def unblank(text):
    return re.sub(r"\s+", "", text)


def pattern(text):
    return re.compile("".join(".*" if c == WILD else re.escape(c) for c in unblank(text)), re.S)


def same_message(a, b):
    """True when one text can be the other continued (either way)."""
    return bool(pattern(a).match(unblank(b)) or pattern(b).match(unblank(a)))


def read_catalogue(catalogue):
    by_number = collections.defaultdict(list)  # "QN7505" -> [(letter, text or None)]
    for raw in catalogue.read_text(encoding="utf-8").splitlines():
        if not raw or raw.startswith("#"):
            continue
        code, _, text = raw.partition("\t")
        # "..." stands for a part built at run time.
        by_number[code[:-1]].append((code[-1], text.replace("...", WILD) if text else None))
    for code, texts in REWORDED.items():
        kept = [e for e in by_number[code[:-1]] if e[0] != code[-1]]
        by_number[code[:-1]] = kept + [(code[-1], t) for t in texts]
    for code, texts in ADDED.items():
        by_number[code[:-1]] += [(code[-1], t) for t in texts]
    return by_number


def source_files(root):
    for tree in SOURCE_TREES:
        for path in sorted((root / tree).rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            if path.name.endswith("_test.cpp") or "testsupport" in path.parts:
                continue
            yield path


def log_call_arguments(toks, i):
    """First tokens of each argument of the call whose "(" is at i."""
    starts = [i + 1]
    depth = 0
    while i < len(toks):
        t = toks[i].text
        if t in "([{":
            depth += 1
        elif t in ")]}":
            depth -= 1
            if depth == 0:
                break
        elif t == "," and depth == 1:
            starts.append(i + 1)
        i += 1
    return starts


def scan(path):
    """(uses, uncoded): uses are (code, template, line); uncoded are lines
    of log calls whose message text has no code."""
    toks = tokens(path.read_text(encoding="utf-8", errors="replace"))
    uses, uncoded = [], []
    i = 0
    while i < len(toks):
        t = toks[i]
        if t.kind == "str":
            text, after = literal_at(toks, i)
            m = CODE.match(text)
            if m:
                template = message_template(toks, i)
                uses.append((m.group(0), template[len(m.group(0)):], t.line))
            i = after
            continue
        if t.kind == "name" and t.text in LOG_CALLS and i + 1 < len(toks) and toks[i + 1].text == "(":
            args = log_call_arguments(toks, i + 1)
            if len(args) >= 2:
                j = args[1]
                # std::string("...") counts as the literal inside it.
                if toks[j].text == "std" and j + 4 < len(toks) and toks[j + 3].text == "string":
                    j += 5
                if j < len(toks) and toks[j].kind == "str" and not CODE.match(literal_at(toks, j)[0]):
                    uncoded.append((t.line, literal_at(toks, j)[0]))
        i += 1
    return uses, uncoded


def check(root, catalogue_file):
    catalogue = read_catalogue(catalogue_file)
    problems = []
    own = collections.defaultdict(list)  # number of our own -> [(letter, text, where)]
    for path in source_files(root):
        rel = path.relative_to(root)
        uses, uncoded = scan(path)
        for line, text in uncoded:
            problems.append(f"{rel}:{line}: log line without a code: \"{text}\"")
        for code, text, line in uses:
            number, letter = code[:-1], code[-1]
            where = f"{rel}:{line}"
            if number in catalogue:
                listed = catalogue[number]
                texted = [e for e in listed if e[1] is not None] or listed
                if not any(L == letter and (T is None or same_message(text, T)) for L, T in texted):
                    given = "; ".join(f'"{number}{L} {T}"' for L, T in texted if T is not None) or "no text"
                    problems.append(
                        f'{where}: "{code} {text.replace(WILD, "...").strip()}": the catalogue gives '
                        f"{number} as {given}")
            else:
                own[number].append((letter, text, where))
    for number, uses in sorted(own.items()):
        first_letter, first_text, first_where = uses[0]
        for letter, text, where in uses[1:]:
            if letter != first_letter or not same_message(text, first_text):
                problems.append(
                    f'{where}: "{number}{letter} {text.replace(WILD, "...").strip()}" and {first_where}: '
                    f'"{number}{first_letter} {first_text.replace(WILD, "...").strip()}" share one code')
    for p in problems:
        print(p)
    if problems:
        print(f"check-log-codes: {len(problems)} problem(s)")
        return 1
    print(f"check-log-codes: {sum(len(v) for v in own.values())} uses of our own codes and the rest "
          f"against {sum(len(v) for v in catalogue.values())} listed texts: fine")
    return 0


QUOTED = re.compile(r'"(Q[A-Z]{1,2}\d{3,4}[IWE])((?:[^"\\\n]|\\.)*)"')
BARE = re.compile(r"\b(Q[A-Z]{1,2}\d{3,4}[IWE])\b")


# Between the pieces of a message given as a code and then its parts
# ("QND961E " path ": Error : " status text): a few words naming a value.
BETWEEN = re.compile(r'[^";|.\n]{1,60}?"((?:[^"\\\n]|\\.)*)"')


def unquote(text):
    return text.replace('\\"', '"')


def pieces_after(doc, end):
    """The quoted pieces that go on a message whose code stood alone, each
    after a part built at run time."""
    text = ""
    while True:
        m = BETWEEN.match(doc, end)
        if not m or CODE.match(m.group(1)):
            return text
        text += "..." + unquote(m.group(1))
        end = m.end()


def collect(files, catalogue_file):
    texts = collections.defaultdict(set)
    for name in files:
        doc = pathlib.Path(name).read_text(encoding="utf-8")
        for m in QUOTED.finditer(doc):
            text = unquote(m.group(2)).strip()
            if not text and m.group(2):
                text = pieces_after(doc, m.end()).strip()
            texts[m.group(1)].add(text)
        for m in BARE.finditer(doc):
            texts[m.group(1)]
    lines = ["# Log codes of the published message list and their texts, one per line:",
             "# code, a tab, the text (nothing when only the code is given).",
             "# Rebuilt with: scripts/check-log-codes.py --collect <files of the list>"]
    for code in sorted(texts):
        named = sorted(t for t in texts[code] if t)
        lines += [f"{code}\t{t}" for t in named] or [f"{code}\t"]
    catalogue_file.write_text("\n".join(lines) + "\n", encoding="utf-8")
    print(f"{catalogue_file}: {len(texts)} codes")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--collect", nargs="+", metavar="FILE")
    parser.add_argument("--root", type=pathlib.Path, default=ROOT, help="the source tree (default: this one)")
    parser.add_argument("--catalogue", type=pathlib.Path, default=CATALOGUE, help="default: scripts/log-codes.txt")
    args = parser.parse_args()
    return collect(args.collect, args.catalogue) if args.collect else check(args.root, args.catalogue)


if __name__ == "__main__":
    sys.exit(main())
