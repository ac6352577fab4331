#!/usr/bin/env python3
"""Definition files from a table, loaded by the CPI load tool: exact error lines and status."""
import os
import resource
import subprocess
import sys
import tempfile

# Generous for a sanitizer build; an unbounded read of /dev/zero passes it within a second.
MAX_CHILD_KIB = 512 << 10

# A file entry made as a FIFO nobody writes to.
FIFO = object()
CLASS = "DefineClass A Mask=0xF0 Value=0x10 ISet=Y32\n"


def chain(count):
    """Files c0.cpi .. c<count-1>.cpi, each including the next."""
    files = {}
    for i in range(count):
        files["c%d.cpi" % i] = "Include FilePath=c%d.cpi\n" % (i + 1) if i + 1 < count else CLASS
    return files


# (name, files {path: text}, file to load, extra environment, status, expected error text)
CASES = [
    ("comments and blank lines", {"f.cpi": "# one\n\n   \t\n  # two\n"}, "f.cpi", {}, 0, ""),
    ("the first bad line stops the file",
     {"f.cpi": CLASS + "# fine\nDefineClass B Mask=0xF0 Value=0x20\nDefineClass\nnonsense\n"}, "f.cpi", {}, 1,
     "ERROR [f.cpi, Line:3] Missing ISet attribute\n"
     "ERROR [f.cpi, Line:3] \"DefineClass B Mask=0xF0 Value=0x20\" Line Contains Errors\n"),
    ("carriage returns are dropped",
     {"f.cpi": "# x\r\nDefineGroup G ISet=Y32\r\n"}, "f.cpi", {}, 1,
     "ERROR [f.cpi, Line:2] \"DefineGroup G ISet=Y32\" Should have attributes ISet and Classes with "
     "optional attributes CpuType and Mix\n"
     "ERROR [f.cpi, Line:2] \"DefineGroup G ISet=Y32\" Line Contains Errors\n"),
    ("a file that cannot be opened", {}, "none.cpi", {}, 1, "ERROR [none.cpi] File could not be opened\n"),
    ("include beside the including file",
     {"a/main.cpi": "Include FilePath=sub.cpi\nDefineCpi A ISet=Y32 Cpi=2\n", "a/sub.cpi": CLASS},
     "a/main.cpi", {}, 0, ""),
    ("include through PVLIB_HOME",
     {"a/main.cpi": "Include FilePath=lib/sub.cpi\nDefineCpi A ISet=Y32 Cpi=2\n", "home/lib/sub.cpi": CLASS},
     "a/main.cpi", {"PVLIB_HOME": "home"}, 0, ""),
    ("include not found, no PVLIB_HOME",
     {"a/main.cpi": "\nInclude FilePath=sub.cpi\n"}, "a/main.cpi", {}, 1,
     "ERROR [a/main.cpi, Line:2] The File \"sub.cpi\" included in \"a/main.cpi\" could not be read.\n"
     "\tINFO: Tried to read \"sub.cpi\"\n"
     "\tINFO: Tried to read \"a/sub.cpi\"\n"
     "ERROR [a/main.cpi, Line:2] PVLIB_HOME enviroment variable not defined. Is the Include file path relative "
     "to it?\n"
     "ERROR [a/main.cpi, Line:2] \"Include FilePath=sub.cpi\" Line Contains Errors\n"),
    ("include not found, an empty PVLIB_HOME",
     {"a\\b/main.cpi": "Include FilePath=sub.cpi\n"}, "a\\b/main.cpi", {"PVLIB_HOME": ""}, 1,
     "ERROR [a\\b/main.cpi, Line:1] The File \"sub.cpi\" included in \"a\\b/main.cpi\" could not be read.\n"
     "\tINFO: Tried to read \"sub.cpi\"\n"
     "\tINFO: Tried to read \"a\\b/sub.cpi\"\n"
     "ERROR [a\\b/main.cpi, Line:1] PVLIB_HOME enviroment variable not defined. Is the Include file path relative "
     "to it?\n"
     "ERROR [a\\b/main.cpi, Line:1] \"Include FilePath=sub.cpi\" Line Contains Errors\n"),
    ("include not found with PVLIB_HOME",
     {"a/main.cpi": "Include FilePath=sub.cpi\n"}, "a/main.cpi", {"PVLIB_HOME": "home"}, 1,
     "ERROR [a/main.cpi, Line:1] The File \"sub.cpi\" included in \"a/main.cpi\" could not be read.\n"
     "\tINFO: Tried to read \"sub.cpi\"\n"
     "\tINFO: Tried to read \"a/sub.cpi\"\n"
     "\tINFO: Tried to read \"home/sub.cpi\"\n"
     "ERROR [a/main.cpi, Line:1] \"Include FilePath=sub.cpi\" Line Contains Errors\n"),
    ("the including file has no folder: the working folder is tried once",
     {"main.cpi": "Include FilePath=sub.cpi\n"}, "main.cpi", {"PVLIB_HOME": "home"}, 1,
     "ERROR [main.cpi, Line:1] The File \"sub.cpi\" included in \"main.cpi\" could not be read.\n"
     "\tINFO: Tried to read \"sub.cpi\"\n"
     "\tINFO: Tried to read \"home/sub.cpi\"\n"
     "ERROR [main.cpi, Line:1] \"Include FilePath=sub.cpi\" Line Contains Errors\n"),
    ("an included file in error fails the Include line",
     {"a/main.cpi": "Include FilePath=sub.cpi\n", "a/sub.cpi": "\n\nDefineCpi A ISet=RV32 Cpi=1\n"},
     "a/main.cpi", {}, 1,
     "Unknown Instruction Set : 'RV32'\n"
     "ERROR [a/sub.cpi, Line:3] \"DefineCpi A ISet=RV32 Cpi=1\" Line Contains Errors\n"
     "ERROR [a/main.cpi, Line:1] \"Include FilePath=sub.cpi\" Line Contains Errors\n"),
    ("an include cycle",
     {"a.cpi": CLASS + "Include FilePath=b.cpi\n", "b.cpi": "Include FilePath=a.cpi\n"}, "a.cpi", {}, 1,
     "ERROR [b.cpi, Line:1] The File \"a.cpi\" is already being read: includes must not form a cycle.\n"
     "ERROR [b.cpi, Line:1] \"Include FilePath=a.cpi\" Line Contains Errors\n"
     "ERROR [a.cpi, Line:2] \"Include FilePath=b.cpi\" Line Contains Errors\n"),
    ("a file including itself under another name",
     {"d/self.cpi": "Include FilePath=../d/self.cpi\n"}, "d/self.cpi", {}, 1,
     "ERROR [d/self.cpi, Line:1] The File \"d/../d/self.cpi\" is already being read: includes must not form a "
     "cycle.\n"
     "ERROR [d/self.cpi, Line:1] \"Include FilePath=../d/self.cpi\" Line Contains Errors\n"),
    ("includes 32 deep", chain(33), "c0.cpi", {}, 0, ""),
    ("includes 33 deep", chain(34), "c0.cpi", {}, 1,
     "ERROR [c32.cpi, Line:1] The File \"c33.cpi\" would nest includes deeper than 32 files.\n" +
     "".join("ERROR [c%d.cpi, Line:1] \"Include FilePath=c%d.cpi\" Line Contains Errors\n" % (i, i + 1)
             for i in range(32, -1, -1))),
    ("a mix-in only the including file defines",
     {"main.cpi": "DefineMixIn M Suffix=x Mask=0x1 Value=0x1\nInclude FilePath=sub.cpi\n",
      "sub.cpi": CLASS + "DefineGroup G ISet=Y32 Classes=A Mix=M\n"}, "main.cpi", {}, 1,
     "ERROR: Unable to find a definition for the Mix type:M\n"
     "ERROR [main.cpi, Line:2] \"Include FilePath=sub.cpi\" Line Contains Errors\n"),
    ("a mix-in the included file defines",
     {"main.cpi": "Include FilePath=sub.cpi\n" + CLASS + "DefineGroup G ISet=Y32 Classes=A Mix=M\n"
                  "DefineCpi G_x ISet=Y32 Cpi=3\n",
      "sub.cpi": "DefineMixIn M Suffix=x Mask=0x1 Value=0x1\n"}, "main.cpi", {}, 0, ""),
    ("a group member from the including file",
     {"main.cpi": CLASS + "DefineMixIn M Suffix=x Mask=0x1 Value=0x1\nInclude FilePath=sub.cpi\n",
      "sub.cpi": "DefineMixIn N Suffix=y Mask=0x2 Value=0x2\nDefineGroup G ISet=Y32 Classes=A Mix=N\n"},
     "main.cpi", {}, 0, ""),
    ("a clash between the included file and the including one",
     {"main.cpi": CLASS + "Include FilePath=sub.cpi\n", "sub.cpi": CLASS.replace("0x10", "0x20")}, "main.cpi", {},
     1,
     "ERROR: The same name \"A\" is used within the same instruction set and CPU type.\n"
     "ERROR [main.cpi, Line:2] \"Include FilePath=sub.cpi\" Line Contains Errors\n"),
    ("a list ending in a bare '=' ends with the scan's error",
     {"f.cpi": "Defaults ISet=x,= Cpi=1\n"}, "f.cpi", {}, 1,
     "ERROR [f.cpi, Line:1] Syntax Error: Unexpected token\n"
     "ERROR [f.cpi, Line:1] \"Defaults ISet=x,= Cpi=1\" Should have attributes ISet and Cpi with optional "
     "attribute CpuType.\n"
     "ERROR [f.cpi, Line:1] \"Defaults ISet=x,= Cpi=1\" Line Contains Errors\n"),
    ("a device is no file of lines", {}, "/dev/zero", {}, 1, "ERROR [/dev/zero] File could not be opened\n"),
    ("a device is no file to include", {"f.cpi": "Include FilePath=/dev/zero\n"}, "f.cpi", {}, 1,
     "ERROR [f.cpi, Line:1] The File \"/dev/zero\" included in \"f.cpi\" could not be read.\n"
     "\tINFO: Tried to read \"/dev/zero\"\n"
     "ERROR [f.cpi, Line:1] PVLIB_HOME enviroment variable not defined. Is the Include file path relative "
     "to it?\n"
     "ERROR [f.cpi, Line:1] \"Include FilePath=/dev/zero\" Line Contains Errors\n"),
    ("a FIFO is refused without waiting for a writer", {"f.cpi": FIFO}, "f.cpi", {}, 1,
     "ERROR [f.cpi] File could not be opened\n"),
    ("a 10 MiB line", {"f.cpi": "DefineClass " + "A" * (10 << 20) + "\n" + CLASS}, "f.cpi", {}, 1,
     "ERROR [f.cpi, Line:1] Line longer than 65536 characters\n"),
    ("resolution messages", {"f.cpi": CLASS + "DefineCpi B ISet=Y32 Cpi=2\n"}, "f.cpi", {}, 2,
     "ERROR: Instruction Class or Group 'B' has no definition, when Instruction Set is 'Y32' and the CPU Type "
     "is 'Default TAV Core'.\n"),
]


def main():
    tool = os.path.abspath(sys.argv[1])
    failures = 0
    for name, files, target, env, status, err in CASES:
        with tempfile.TemporaryDirectory() as work:
            for path, text in files.items():
                full = os.path.join(work, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                if text is FIFO:
                    os.mkfifo(full)
                    continue
                with open(full, "w", newline="") as f:
                    f.write(text)
            environment = {k: v for k, v in os.environ.items() if k != "PVLIB_HOME"}
            environment.update(env)
            run = subprocess.run([tool, target], cwd=work, env=environment, capture_output=True, text=True,
                                 timeout=60)
            # No input grows the parser beyond a line's bound (the largest child so far, in KiB).
            peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
            if peak > MAX_CHILD_KIB:
                failures += 1
                print("FAILED: %s\n  the load grew to %d KiB" % (name, peak))
            if run.returncode != status or run.stderr != err:
                failures += 1
                print("FAILED: %s\n  status %d, expected %d\n  stderr %r\n  expected %r" %
                      (name, run.returncode, status, run.stderr, err))
            else:
                print("ok: %s" % name)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
