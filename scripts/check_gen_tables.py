#!/usr/bin/env python3
"""Checks that the generated code in gen/ repeats nothing its tables declare.

Protocol tables are the `#define <TABLE>_ROWS(X, c)` macros (with their per-behaviour
`<TABLE>_ROW_<name>` rows) anywhere under the source folders. Fails when a protocol names one
behaviour twice, or when a file of gen/ that is not a table holds a behaviour name as a string
literal, a generated parameter id (0x1000....), a call of addBehaviour or setLocal, or the
unbound-call report text.
"""
import argparse
import os
import re
import sys
import tempfile

SOURCE_DIRS = ["runtime", "bus", "devices", "vis", "net", "gen"]
# The component-side tables of gen/: the board-wide id table, the type tables and the filter tables.
COMPONENT_TABLE_FILES = re.compile(r"^(ParameterIds|ComponentTypes\w*|ParameterFilters\w*)\.h$")
ROW = re.compile(r"\bX\(\s*c\s*,\s*(\w+)\s*,\s*(SlaveConnector|MasterConnector|PeerConnector)\b")
ROW_REF = re.compile(r"\b(\w+_ROW_\w+)\(X,\s*c\)")
FORBIDDEN = [
    (re.compile(r"\b0x1000[0-9A-Fa-f]{4}\b"), "a generated parameter id"),
    (re.compile(r"\baddBehaviour\b"), "addBehaviour"),
    (re.compile(r"\bsetLocal\b"), "setLocal"),
    (re.compile(r"Call to undefined behaviour"), "the unbound-call text"),
]


def source_files(root, folders):
    for folder in folders:
        base = os.path.join(root, folder)
        for dirpath, _, names in os.walk(base):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.join(dirpath, name)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def macro_bodies(text):
    """Every function-like macro taking (X, c): name -> body with continuations joined."""
    joined = text.replace("\\\n", " ")
    bodies = {}
    for line in joined.splitlines():
        m = re.match(r"^\s*#\s*define\s+(\w+)\(X,\s*c\)(.*)$", line)
        if m:
            bodies[m.group(1)] = m.group(2)
    return bodies


def collect_tables(root):
    bodies, table_files = {}, set()
    for path in source_files(root, SOURCE_DIRS):
        found = macro_bodies(read(path))
        if any(name.endswith("_ROWS") for name in found) or COMPONENT_TABLE_FILES.match(os.path.basename(path)):
            table_files.add(os.path.realpath(path))
        bodies.update(found)

    def ordered_rows(name):
        # Row references and rows in the order they appear in the body.
        body = bodies.get(name, "")
        items = []
        for m in re.finditer(r"\b(\w+_ROW_\w+)\(X,\s*c\)|" + ROW.pattern, body):
            if m.group(1):
                items += ordered_rows(m.group(1))
            else:
                items.append(m.group(2))
        return items

    tables = {name: ordered_rows(name) for name in bodies if name.endswith("_ROWS")}
    return tables, table_files


def check(root):
    errors = []
    tables, table_files = collect_tables(root)
    names = set()
    for table, behaviours in sorted(tables.items()):
        seen = set()
        for b in behaviours:
            if b in seen:
                errors.append(f"{table}: behaviour '{b}' appears twice")
            seen.add(b)
        names |= seen
    literal = re.compile(r'"(' + "|".join(sorted(map(re.escape, names))) + r')"') if names else None
    for path in source_files(root, ["gen"]):
        if os.path.realpath(path) in table_files:
            continue
        text = read(path)
        rel = os.path.relpath(path, root)
        for lineno, line in enumerate(text.splitlines(), 1):
            if literal:
                for m in literal.finditer(line):
                    errors.append(f"{rel}:{lineno}: behaviour name literal \"{m.group(1)}\" outside the tables")
            for pattern, what in FORBIDDEN:
                if pattern.search(line):
                    errors.append(f"{rel}:{lineno}: {what} outside the tables")
    return errors, tables


def self_test():
    cases = {
        "clean": ("", 0),
        "literal": ('const char* n = "setValue";\n', 1),
        "id": ("unsigned id = 0x10000008;\n", 1),
        "add": ('port.addBehaviour(name, &c);\n', 1),
        "local": ("c.setLocal(true);\n", 1),
        "text": ('std::cerr << "*** Call to undefined behaviour:\\n";\n', 1),
    }
    table = ("#define T_ROWS(X, c) \\\n    X(c, setValue, PeerConnector, void, (int)) \\\n"
             "    X(c, getValue, PeerConnector, int, ())\n")
    failures = 0
    for label, (code, expected) in cases.items():
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "runtime"))
            os.makedirs(os.path.join(root, "gen"))
            with open(os.path.join(root, "runtime", "T.h"), "w") as f:
                f.write(table)
            with open(os.path.join(root, "gen", "Use.cpp"), "w") as f:
                f.write(code)
            errors, tables = check(root)
            if tables.get("T_ROWS") != ["setValue", "getValue"] or len(errors) != expected:
                print(f"self-test '{label}': {errors} {tables}")
                failures += 1
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "bus"))
        with open(os.path.join(root, "bus", "T.h"), "w") as f:
            f.write("#define A_ROW_x(X, c) X(c, x, SlaveConnector, void, ())\n"
                    "#define A_ROWS(X, c) A_ROW_x(X, c) X(c, y, MasterConnector, void, ()) A_ROW_x(X, c)\n")
        errors, tables = check(root)
        if tables.get("A_ROWS") != ["x", "y", "x"] or len(errors) != 1:
            print(f"self-test 'duplicate': {errors} {tables}")
            failures += 1
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        failures = self_test()
        print("self-test " + ("failed" if failures else "passed"))
        return 1 if failures else 0
    errors, tables = check(args.root)
    for e in errors:
        print(e)
    print(f"{len(tables)} protocol tables, {len(errors)} problems")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
