#!/usr/bin/env python3
"""The resource checker finds each fault it is there for.

    test_check_resources.py CHECKER

Each case builds a small bundle and a source tree in a scratch directory,
runs the checker on it and compares its exit status and the faults it names.
"""
import os
import subprocess
import sys
import tempfile

OWN = '{10, "Norvalex"},\n{16000, "Unable to load resource file %s. "},\n'
BASE = {
    "res/strings/strings.txt": '12122 "Merchant %s could not be selected."\n14402 "Engine refused."\n'
                               '15006 "Shorter than %d characters."\n15590 "Col%d"\n',
    "res/messages/m.txt": '17208 ""\n27204 ""\n10200 "Account Number"\n20200 "Account Number\\nThe card%."\n',
    "res/help9000/index.txt": "-1\n-3 27204 17208\n-2\n",
    "res/help9001/index.txt": "-1\n30001 20200 10200\n-2\n",
    "src/app/own_strings.cpp": OWN,
    "src/app/uses.cpp": "void f() { ResString(14402); ResFormat(12122, merchant); "
                        "int t[] = {FormatId(15006, 1), MessageId(17208)}; OwnFormat(16000, name); }\n",
}

CASES = [
    ("the program's own bundle is clean", {}, 0, []),
    ("a string id the bundle lacks", {"src/app/more.cpp": "void g() { ResString(11111); }\n"}, 1,
     ["more.cpp:1: ResString(11111): the string table lacks id 11111"]),
    ("a table id the bundle lacks", {"src/forms/t.cpp": "int ids[] = {StringId(1), StringId(14402)};\n"}, 1,
     ["StringId(1): the string table lacks id 1"]),
    ("a message id the bundle lacks", {"src/forms/m.cpp": "int k = MessageId(20201);\n"}, 1,
     ["MessageId(20201): the message table lacks id 20201"]),
    ("an own id the program lacks", {"src/app/o.cpp": "void h() { OwnString(14508); }\n"}, 1,
     ["OwnString(14508): the program's own table lacks id 14508"]),
    ("a format used without its argument", {"src/app/w.cpp": "void g() { ResFormat(12122); }\n"}, 1,
     ["ResFormat(12122): the text has 1 conversion(s), the use passes 0"]),
    ("a format given too many arguments", {"src/app/w.cpp": "void g() { ResFormat(15590, a, f(b, c)); }\n"}, 1,
     ["ResFormat(15590): the text has 1 conversion(s), the use passes 2"]),
    ("a table format of the wrong count", {"src/app/w.cpp": "int t = FormatId(15006, 0);\n"}, 1,
     ["FormatId(15006): the text has 1 conversion(s), the use passes 0"]),
    ("a string used plainly may hold a conversion", {"src/app/w.cpp": "void g() { ResString(12122); }\n"}, 0, []),
    ("commented uses do not count", {"src/app/w.cpp": "// ResString(11111)\n/* ResFormat(12122) */\n"}, 0, []),
    ("a conversion the formatter does not know",
     {"res/strings/strings.txt": BASE["res/strings/strings.txt"] + '14403 "Bad %q"\n'}, 1,
     ["string 14403: a conversion the formatter does not know"]),
    ("a message with an insert",
     {"res/messages/m.txt": BASE["res/messages/m.txt"] + '19000 "File %1"\n'}, 1,
     ["message 19000: messages take no inserts"]),
    ("an index record naming a missing message",
     {"res/help9001/index.txt": "-1\n30001 20200 10200\n30002 20999 10200\n-2\n"}, 1,
     ["names message 20999, which the bundle lacks"]),
    ("an index table without its markers", {"res/help9000/index.txt": "-3 27204 17208\n"}, 1,
     ["help9000/index.txt: the table must begin with -1 and end with -2"]),
    ("a malformed text line", {"res/strings/strings.txt": BASE["res/strings/strings.txt"] + "14403 unquoted\n"}, 1,
     ["strings.txt:5: not a line of an id and a quoted text"]),
    ("an id given twice", {"res/strings/strings.txt": BASE["res/strings/strings.txt"] + '14402 "again"\n'}, 1,
     ["string 14402 given twice"]),
]


def run_case(checker, files):
    with tempfile.TemporaryDirectory() as tmp:
        tree = dict(BASE)
        tree.update(files)
        for path, text in tree.items():
            full = os.path.join(tmp, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        r = subprocess.run([sys.executable, checker, "--resources", os.path.join(tmp, "res"),
                            "--sources", os.path.join(tmp, "src")], capture_output=True, text=True)
        return r.returncode, r.stdout


def main():
    checker = sys.argv[1]
    failures = 0
    for name, files, status, faults in CASES:
        code, out = run_case(checker, files)
        ok = code == status and all(f in out for f in faults)
        if not ok:
            failures += 1
            print(f"FAIL {name}: status {code}, wanted {status}; output:\n{out}")
        else:
            print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
