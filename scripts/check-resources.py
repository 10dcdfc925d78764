#!/usr/bin/env python3
"""Checks the resource bundle of the graphical program against its uses.

    check-resources.py --resources gui/resources --sources gui [--own FILE]

Reads the bundle's sources (strings/, messages/, help9000/, help9001/) and
the program's own string table (--own, default <sources>/app/own_strings.cpp),
then every use of a literal id in the C++ sources under --sources:

    ResString(n)          a string of the bundle
    ResFormat(n, a, ...)  a string used as a format with that many arguments
    StringId(n)           a string id kept in a table
    FormatId(n, k)        a string id kept in a table, used as a format with k
    OwnString(n)          a string of the program's own table
    OwnFormat(n, a, ...)  the same used as a format
    MessageId(n)          a message of the bundle

It fails (exit status 1, one line per fault) when an id is missing, when the
number of a format's conversions differs from the arguments of a use, when a
format holds a conversion the program's formatter does not know, when a
message (which takes no inserts) holds one, or when an index table is not
framed by -1 and -2 or names a message the bundle lacks.
"""
import argparse
import os
import re
import sys

CONVERSION = re.compile(r"%(?P<spec>[-+ #0]*\d{0,3}(?:\.\d{0,4})?[lh]*)(?P<letter>.?)")
KNOWN_LETTERS = set("sdiucxXofeEgG%")
TEXT_LINE = re.compile(r'^(-?\d+)\s+"(.*)"\s*$')
USE = re.compile(r"\b(ResString|ResFormat|StringId|FormatId|OwnString|OwnFormat|MessageId)\s*\(")
OWN_ENTRY = re.compile(r'\{\s*(\d+)\s*,\s*"((?:[^"\\]|\\.)*)"\s*\}')


def unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out.append({"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\"}.get(n, n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def read_texts(folder, faults, kind):
    texts = {}
    if not os.path.isdir(folder):
        faults.append(f"{folder}: the bundle has no {kind} folder")
        return texts
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                line = line.strip()
                if not line or line.startswith("#"):
                    continue
                m = TEXT_LINE.match(line)
                if not m:
                    faults.append(f"{path}:{number}: not a line of an id and a quoted text")
                    continue
                key = int(m.group(1))
                if key in texts:
                    faults.append(f"{path}:{number}: {kind} {key} given twice")
                texts[key] = unescape(m.group(2))
    return texts


def conversions(text):
    """The argument-taking conversions of a format, or None for an unknown one."""
    count = 0
    for m in CONVERSION.finditer(text):
        letter = m.group("letter")
        if letter not in KNOWN_LETTERS:
            return None
        if letter != "%":
            count += 1
    return count


def read_help_table(folder, messages, faults):
    path = os.path.join(folder, "index.txt")
    if not os.path.isfile(path):
        faults.append(f"{path}: missing")
        return
    lines = [l.strip() for l in open(path, encoding="utf-8") if l.strip() and not l.strip().startswith("#")]
    if not lines or lines[0] != "-1" or lines[-1] != "-2":
        faults.append(f"{path}: the table must begin with -1 and end with -2")
        return
    for line in lines[1:-1]:
        parts = line.split()
        if len(parts) != 3:
            faults.append(f"{path}: bad record {line!r}")
            continue
        for mid in parts[1:]:
            if int(mid) not in messages:
                faults.append(f"{path}: record {line!r} names message {mid}, which the bundle lacks")


def call_arguments(source, start):
    """The top-level arguments of the call whose "(" is at start."""
    depth = 0
    args = []
    current = []
    i = start
    quote = None
    while i < len(source):
        c = source[i]
        if quote:
            current.append(c)
            if c == "\\":
                current.append(source[i + 1])
                i += 2
                continue
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
            current.append(c)
        elif c in "([{":
            depth += 1
            if depth > 1:
                current.append(c)
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append("".join(current).strip())
                return args
            current.append(c)
        elif c == "," and depth == 1:
            args.append("".join(current).strip())
            current = []
        else:
            current.append(c)
        i += 1
    return None


def strip_comments(source):
    source = re.sub(r"//[^\n]*", "", source)
    return re.sub(r"/\*.*?\*/", "", source, flags=re.S)


def check(resources, sources, own_file):
    faults = []
    strings = read_texts(os.path.join(resources, "strings"), faults, "string")
    messages = read_texts(os.path.join(resources, "messages"), faults, "message")
    own = {}
    if os.path.isfile(own_file):
        for m in OWN_ENTRY.finditer(open(own_file, encoding="utf-8").read()):
            own[int(m.group(1))] = unescape(m.group(2))
    else:
        faults.append(f"{own_file}: the program's own string table is missing")

    for key, text in strings.items():
        if conversions(text) is None:
            faults.append(f"string {key}: a conversion the formatter does not know: {text!r}")
    for key, text in messages.items():
        if re.search(r"%\d", text):
            faults.append(f"message {key}: messages take no inserts: {text!r}")
    read_help_table(os.path.join(resources, "help9000"), messages, faults)
    read_help_table(os.path.join(resources, "help9001"), messages, faults)

    for root, _, files in os.walk(sources):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            source = strip_comments(open(path, encoding="utf-8", errors="replace").read())
            for m in USE.finditer(source):
                function = m.group(1)
                args = call_arguments(source, m.end() - 1)
                if not args or not re.fullmatch(r"\d+", args[0]):
                    continue  # an id that is not a literal is not this checker's business
                key = int(args[0])
                line = source.count("\n", 0, m.start()) + 1
                where = f"{path}:{line}: {function}({key})"
                table, kind = (own, "the program's own table") if function.startswith("Own") else (
                    (messages, "the message table") if function == "MessageId" else (strings, "the string table"))
                if key not in table:
                    faults.append(f"{where}: {kind} lacks id {key}")
                    continue
                if function in ("ResFormat", "OwnFormat"):
                    wanted = len(args) - 1
                elif function == "FormatId":
                    if len(args) != 2 or not args[1].isdigit():
                        faults.append(f"{where}: FormatId needs a literal argument count")
                        continue
                    wanted = int(args[1])
                else:
                    continue
                have = conversions(table[key])
                if have is not None and have != wanted:
                    faults.append(f"{where}: the text has {have} conversion(s), the use passes {wanted}: {table[key]!r}")
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--resources", required=True)
    parser.add_argument("--sources", required=True)
    parser.add_argument("--own")
    a = parser.parse_args()
    own = a.own or os.path.join(a.sources, "app", "own_strings.cpp")
    faults = check(a.resources, a.sources, own)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
