#!/usr/bin/env python3
"""Checks that the generated code in gen/ repeats nothing its tables declare.

Protocol tables are the `#define <TABLE>_ROWS(X, c)` macros (with their per-behaviour
`<TABLE>_ROW_<name>` rows) anywhere under the source folders. Fails when a protocol names one
behaviour twice, or when a file of gen/ that is not a table holds a behaviour name as a string
literal, a generated parameter id (0x1000....), a call of addBehaviour or setLocal, the
unbound-call report text, or a `case` label naming a parameter or a control behaviour.

Component tables are gen/ParameterIds*.h (the board-wide id table), gen/ComponentTypes*.h and
gen/ParameterFilters*.h; they are read after the C++ preprocessor has expanded them. Fails when an
id has two names, or when a filter key names no parameter of the filter's child: a generated
child's parameters are its type table's; a hand-written child's are the string literals of the
folder whose sources name its type. Children from the processor-model library are not checked,
nor hand-written types no source names yet.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

SOURCE_DIRS = ["runtime", "bus", "devices", "vis", "net", "gen"]
# The component-side tables of gen/: the board-wide id table, the type tables and the filter tables.
COMPONENT_TABLE_FILES = re.compile(r"^(ParameterIds|ComponentTypes\w*|ParameterFilters\w*)\.h$")
LIBRARY_TYPES = {"TAVPellixK2MPx4CT"}
# The label of a case: up to the first colon that is not part of "::".
CASE_LABEL = re.compile(r"\bcase\b\s*(.*?)(?<!:):(?!:)")
CONTROL_TABLE = "KL_CONTROL_PROTOCOL_ROWS"
ID_ROW = re.compile(r"\bP\(\s*(\w+)\s*,\s*(0x[0-9A-Fa-f]+)\s*,\s*\"([^\"]*)\"\s*\)")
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


def preprocess(root, headers):
    """The headers' text after the C++ preprocessor ($CXX, else c++)."""
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as unit:
        for header in headers:
            unit.write(f'#include "{os.path.relpath(header, root)}"\n')
    try:
        result = subprocess.run([os.environ.get("CXX", "c++"), "-std=c++17", "-E", "-P", "-I", root, unit.name],
                                capture_output=True, text=True)
    finally:
        os.unlink(unit.name)
    if result.returncode != 0:
        raise RuntimeError("preprocessing the component tables failed:\n" + result.stderr)
    return result.stdout


def row_sets(text, row_type):
    """Arrays and single rows of one row type: name -> the parameter identifiers they name."""
    singles = {m.group(1): m.group(2) for m in re.finditer(r"\b" + row_type + r"\s+(\w+)\s*\{(.*?)\};", text, re.S)}
    arrays = {m.group(1): m.group(2)
              for m in re.finditer(r"\b" + row_type + r"\s+(\w+)\s*\[\]\s*=\s*\{(.*?)\};", text, re.S)}
    result = {}
    for name, body in list(singles.items()) + list(arrays.items()):
        idents = re.findall(r"\bparam::(\w+)", body)
        for single, single_body in singles.items():
            if single != name and re.search(r"\b" + single + r"\b", body):
                idents += re.findall(r"\bparam::(\w+)", single_body)
        result[name] = idents
    return result


def handwritten_literals(root, type_name, cache={}):
    """String literals of the folders whose sources name the type as a literal; None when none does."""
    key = (root, type_name)
    if key not in cache:
        folders = set()
        for path in source_files(root, [d for d in SOURCE_DIRS if d != "gen"]):
            if f'"{type_name}"' in read(path):
                folders.add(os.path.dirname(path))
        literals = set()
        for folder in folders:
            for name in os.listdir(folder):
                if name.endswith((".h", ".cpp")):
                    literals |= set(re.findall(r'"([^"\\]*)"', read(os.path.join(folder, name))))
        cache[key] = literals if folders else None
    return cache[key]


def check_component_tables(root, control_names):
    """Errors of the component tables, the number of filter keys not checked, and the case pattern."""
    gen_dir = os.path.join(root, "gen")
    if not os.path.isdir(gen_dir):
        return [], 0, None
    headers = sorted(os.path.join(gen_dir, n) for n in os.listdir(gen_dir) if COMPONENT_TABLE_FILES.match(n))
    errors, unchecked = [], 0
    ids = []
    for header in headers:
        if os.path.basename(header).startswith("ParameterIds"):
            ids += ID_ROW.findall(read(header))
    by_id = {}
    for ident, value, name in ids:
        by_id.setdefault(int(value, 16), []).append(name)
    for value, names in sorted(by_id.items()):
        if len(names) > 1:
            errors.append(f"parameter id 0x{value:08X} has two names: {', '.join(names)}")
    names = {ident: name for ident, _, name in ids}
    idents = set(names)
    pieces = sorted(map(re.escape, idents | set(control_names)))
    case_pattern = re.compile(r"\b(" + "|".join(pieces) + r")\b") if pieces else None

    text = preprocess(root, headers) if headers else ""
    parameter_rows = row_sets(text, "ParameterRow")
    filter_rows = row_sets(text, "FilterRow")
    type_parameters = {}
    for m in re.finditer(r"\bTypeTable\s+\w+\s*\{\s*\"(\w+)\"(.*?)\};", text, re.S):
        arrays = [a for a in re.findall(r"\b(\w+)\b", m.group(2)) if a in parameter_rows]
        type_parameters[m.group(1)] = {names.get(i, i) for a in arrays[:1] for i in parameter_rows[a]}
    tables = re.finditer(r"\bFilterTable\s+(\w+)\s*\{\s*\"([^\"]*)\"\s*,\s*\"([^\"]*)\"\s*,\s*\"([^\"]*)\"\s*,\s*(\w*)\s*\}",
                         text)
    seen = set()
    for m in tables:
        table, child, child_type, parent, rows = m.groups()
        if table in seen or not rows:
            continue
        seen.add(table)
        if child_type in LIBRARY_TYPES:
            continue
        for ident in filter_rows.get(rows, []):
            key = names.get(ident, ident)
            if child_type in type_parameters:
                known = type_parameters[child_type]
            else:
                known = handwritten_literals(root, child_type)
                if known is None:
                    unchecked += 1
                    continue
            if key not in known:
                errors.append(f"filter {table} ({child} of {child_type} to {parent}): key '{key}' names no "
                              f"parameter of {child_type}")
    return errors, unchecked, case_pattern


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
    component_errors, unchecked, case_pattern = check_component_tables(root, tables.get(CONTROL_TABLE, []))
    errors += component_errors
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
            label = CASE_LABEL.search(line)
            if case_pattern and label:
                m = case_pattern.search(label.group(1))
                if m:
                    errors.append(f"{rel}:{lineno}: a case for '{m.group(1)}' outside the tables")
    check.unchecked = unchecked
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
    failures += component_self_test()
    return failures


def write_tree(root, files):
    for rel, content in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
        with open(os.path.join(root, rel), "w") as f:
            f.write(content)


def component_self_test():
    ids = ('#define IDS(P) P(a, 0x10000001, "a") P(b, 0x10000002, "b.x")\n')
    types = ('inline constexpr ParameterRow kOne{param::a, 1};\n'
             'inline constexpr ParameterRow kChild_Parameters[] = {kOne};\n'
             'inline constexpr TypeTable kChild{"Child", "Peripheral", "A, b", kChild_Parameters};\n')

    def filters(ident, child_type):
        return (f'inline constexpr FilterRow kRows[] = {{{{param::{ident}, 1}}}};\n'
                f'#define NAMED(child, parent) inline constexpr FilterTable k_##child{{#child, "{child_type}", #parent, kRows}};\n'
                'NAMED(c, P)\n')

    cases = {
        "filter key of the child": ({"gen/ParameterFiltersX.h": filters("a", "Child")}, 0),
        "filter key naming no parameter": ({"gen/ParameterFiltersX.h": filters("b", "Child")}, 1),
        "library child": ({"gen/ParameterFiltersX.h": filters("b", "TAVPellixK2MPx4CT")}, 0),
        "hand-written child": ({"gen/ParameterFiltersX.h": filters("b", "Hand"),
                                "bus/Hand.cpp": 'const char* t = "Hand"; const char* n = "b.x";\n'}, 0),
        "hand-written child without it": ({"gen/ParameterFiltersX.h": filters("b", "Hand"),
                                           "bus/Hand.cpp": 'const char* t = "Hand";\n'}, 1),
        "id with two names": ({"gen/ParameterIds.h": ids + '#define MORE(P) P(c, 0x10000001, "c")\n'}, 1),
        "parameter case": ({"gen/Use.cpp": "switch (id) { case param::a.id: break; }\n"}, 1),
        "control case": ({"gen/Use.cpp": "switch (b) { case Control::reset: break; }\n"}, 1),
        "other case": ({"gen/Use.cpp": "switch (k) { case Kind::Text: break; }\n"}, 0),
    }
    failures = 0
    for label, (extra, expected) in cases.items():
        with tempfile.TemporaryDirectory() as root:
            files = {"gen/ParameterIds.h": ids, "gen/ComponentTypesX.h": types,
                     "runtime/K.h": "#define KL_CONTROL_PROTOCOL_ROWS(X, c) X(c, reset, SlaveConnector, void, (int))\n"}
            files.update(extra)
            write_tree(root, files)
            errors, _ = check(root)
            if len(errors) != expected:
                print(f"self-test '{label}': {errors}")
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
    print(f"{len(tables)} protocol tables, {getattr(check, 'unchecked', 0)} filter keys of unchecked child types, "
          f"{len(errors)} problems")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
