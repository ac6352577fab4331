#!/usr/bin/env python3
"""Runs tolvex_system with call logging switched on (-L, and KL_ENABLE_VEXI_LOG present but empty) and
checks the logs the engine writes: one per target, well formed (xml.etree, and xmllint when installed),
the header, and call elements numbered 1..N. Usage: tolvex_system_calllog.py PROGRAM"""
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

PROGRAM = os.path.abspath(sys.argv[1])


def check_log(path):
    if shutil.which("xmllint"):
        subprocess.run(["xmllint", "--noout", path], check=True)
    root = ET.parse(path).getroot()
    assert root.get("VEXI_version") == "VEXI 2.0", root.attrib
    assert root.get("OS") == "Linux", root.attrib
    numbers = sorted({int(e.get("call_num")) for e in root})
    assert numbers and numbers == list(range(1, len(numbers) + 1)), numbers
    for element in root:
        if element.get("call_time") is not None:
            assert element.get("threadId", "").isdigit(), element.attrib
    names = [e.tag for e in root]
    assert "VEXIXfaceAddCallback" in names, names
    return root


def run(args, env_extra):
    with tempfile.TemporaryDirectory() as directory:
        env = dict(os.environ)
        env.pop("KL_ENABLE_VEXI_LOG", None)
        env.update(env_extra)
        result = subprocess.run([PROGRAM] + args + ["--simlimit", "0.001"], cwd=directory, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
        assert result.returncode == 0, result.stderr
        logs = sorted(f for f in os.listdir(directory) if f.startswith("VEXIlog-") and f.endswith(".xml"))
        assert logs, os.listdir(directory)
        for name in logs:
            assert name.endswith(".xml") and name.rsplit("-", 1)[1][:-4].isdigit(), name
            check_log(os.path.join(directory, name))
        return logs


def main():
    by_switch = run(["-L"], {})
    by_variable = run([], {"KL_ENABLE_VEXI_LOG": ""})
    assert len(by_switch) == len(by_variable), (by_switch, by_variable)
    print("call logs checked:", ", ".join(by_switch))


if __name__ == "__main__":
    main()
