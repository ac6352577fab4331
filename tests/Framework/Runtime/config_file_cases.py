#!/usr/bin/env python3
"""Writes the configuration-file cases of ConfigFileTest into a directory.

Each case is <name>.cfg, the file as bytes, and <name>.expected, what loading it must
report: the parameters set in order, the errors ({file} stands for the file's path),
and the exit status.
"""
import os
import sys

CASES = [
    ("comments_quotes_blanks",
     b"# a comment on its own line\n"
     b"greeting = \"hello world\"   # trailing comment\n"
     b"   \t  \n"
     b"count=42\n"
     b"cpu.model='single quoted'\n"
     b"greeting = \"a # inside quotes\"\n"
     b"cpu.model = \"mixed 'inner' marks\"\n"
     b"greeting=\"unbalanced'\n"
     b"greeting = x=y=z\n"
     b"\t count \t=\t 5 \t\n"
     b"greeting=\"\"\n"
     b"greeting=\"\n"
     b"greeting=  '  spaced  '  \n",
     ["set greeting=hello world",
      "set count=42",
      "set cpu.model=single quoted",
      "set greeting=\"a",
      "set cpu.model=mixed 'inner' marks",
      "set greeting=\"unbalanced'",
      "set greeting=x=y=z",
      "set count=5",
      "set greeting=",
      "set greeting=\"",
      "set greeting=  spaced  ",
      "exit 0"]),
    ("three_faulty_lines",
     b"count=1\n"
     b"\n"
     b"# the faults follow\n"
     b"just a word\n"
     b"greeting=before\n"
     b"  = value without name\n"
     b"nothing=1\n"
     b"cpu.clock=250\n",
     ["set count=1",
      "error configuration file error: {file}:4: Missing '='",
      "set greeting=before",
      "error configuration file error: {file}:6: Missing lvalue",
      "set nothing=1",
      "error configuration file error: {file}:7: Could not set parameter 'nothing'",
      "set cpu.clock=250",
      "fatal configuration file error: {file}: Error(s) occured when reading",
      "exit 1"]),
    ("bad_values",
     b"count=12abc\n"
     b"cpu.clock=0\n"
     b"verbose=maybe\n"
     b"count=0x20\n",
     ["set count=12abc",
      "error configuration file error: {file}:1: Could not set parameter 'count'",
      "set cpu.clock=0",
      "error configuration file error: {file}:2: Could not set parameter 'cpu.clock'",
      "set verbose=maybe",
      "error configuration file error: {file}:3: Could not set parameter 'verbose'",
      "set count=0x20",
      "fatal configuration file error: {file}: Error(s) occured when reading",
      "exit 1"]),
    ("line_ends",
     b"count=4\r\n"
     b"greeting=last line without end",
     ["set count=4",
      "set greeting=last line without end",
      "exit 0"]),
    ("empty", b"", ["exit 0"]),
]


def main():
    out = sys.argv[1]
    for name, data, expected in CASES:
        with open(os.path.join(out, name + ".cfg"), "wb") as f:
            f.write(data)
        with open(os.path.join(out, name + ".expected"), "w", encoding="utf-8") as f:
            f.write("\n".join(expected) + "\n")
    print(" ".join(name for name, _, _ in CASES))


if __name__ == "__main__":
    main()
