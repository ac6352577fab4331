#!/usr/bin/env python3
"""Configures the tree into a scratch folder with --graphviz and fails when the
target graph has a cycle, printing it."""
import re
import subprocess
import sys
import tempfile


def main(source_dir):
    with tempfile.TemporaryDirectory() as scratch:
        dot = f"{scratch}/graph.dot"
        subprocess.run(["cmake", "-S", source_dir, "-B", f"{scratch}/build", "-G", "Ninja",
                        "-DTOLVEX_BENCH=OFF", f"--graphviz={dot}"],
                       check=True, stdout=subprocess.DEVNULL)
        text = open(dot).read()
    names = dict(re.findall(r'"(node\d+)" \[ label = "([^"]*)"', text))
    edges = {}
    for a, b in re.findall(r'"(node\d+)" -> "(node\d+)"', text):
        edges.setdefault(names[a], set()).add(names[b])
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                cycle = path[path.index(nxt):] + [nxt]
                sys.exit("library cycle: " + " -> ".join(cycle))
            if nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            visit(node, [node])
    print(f"{len(names)} targets, no cycle")


if __name__ == "__main__":
    main(sys.argv[1])
