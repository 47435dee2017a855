#!/usr/bin/env python3
"""Writes the source of a test language library: the built-in texts and
dialog templates with some texts replaced.

  make_language.py BUILTIN CHANGES OUTPUT

BUILTIN is resources/strings.txt; CHANGES holds "KEY<TAB>text" lines (# for
comments), where KEY is the number of a text, the name of a dialog template
(its caption) or NAME.ID (the text of control ID in template NAME); OUTPUT
gets the result in the form of BUILTIN, for gen_strings.py. Every changed key
must exist in the built-in source.
"""
import os
import sys

sys.dont_write_bytecode = True  # the build writes nothing into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources"))
from strings_file import read_keyed, rewrite, write_lines  # noqa: E402


def main():
    builtin, changes_path, output = sys.argv[1:4]
    changes = read_keyed(changes_path)
    lines = rewrite(builtin, lambda key, _: changes.pop(key, None))
    if changes:
        sys.exit(f"{changes_path}: nothing in the built-in source for {', '.join(sorted(changes))}")
    write_lines(output, lines)


if __name__ == "__main__":
    main()
