#!/usr/bin/env python3
"""Checks that a program exports the widgets' constructors and operations for modules loaded into it."""
import subprocess
import sys

EXPECTED = [
    "Cbutton::Cbutton(", "Cbutton::redraw()", "Cbutton::setState(bool)",
    "Cdipswitch::Cdipswitch(", "Cdipswitch::redraw()", "Cdipswitch::setState(unsigned int)",
    "Cdipswitch::isHit(int, int)",
    "Cled::Cled(", "Cled::redraw()", "Cled::setState(unsigned int)",
    "Clabel::Clabel(", "Clabel::redraw()", "Clabel::setLabel(char const*)", "Clabel::setLabelChar(unsigned int, char)",
    "Cicount::Cicount(", "Cicount::setCount(unsigned long long)",
    "Cseparateline::Cseparateline(", "Cseparateline::redraw()",
]


def main():
    listing = subprocess.run(["nm", "-D", "-C", "--defined-only", sys.argv[1]], check=True, capture_output=True,
                             text=True).stdout
    missing = [name for name in EXPECTED if name not in listing]
    for name in missing:
        print("not exported:", name)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
