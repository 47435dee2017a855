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
import sys


def main():
    builtin, changes_path, output = sys.argv[1:4]
    changes = {}
    with open(changes_path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            key, text = line.split("\t", 1)
            changes[key.upper()] = text
    lines = []
    dialog = None
    with open(builtin, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if dialog is not None:
                if line == "end":
                    dialog = None
                elif line.startswith("\t") and not line.startswith("\t#") and not line.startswith("\tfont\t"):
                    fields = line[1:].split("\t", 6)
                    key = f"{dialog}.{int(fields[1], 0)}"
                    if len(fields) == 7 and key in changes:
                        fields[6] = changes.pop(key)
                        line = "\t" + "\t".join(fields)
            elif line.startswith("dialog\t"):
                fields = line.split("\t", 5)
                dialog = fields[1].upper()
                if dialog in changes:
                    fields[5] = changes.pop(dialog)
                    line = "\t".join(fields)
            elif line and not line.startswith("#"):
                number, name, _ = line.split("\t", 2)
                if number in changes:
                    line = f"{number}\t{name}\t{changes.pop(number)}"
            lines.append(line)
    if changes:
        sys.exit(f"{changes_path}: nothing in the built-in source for {', '.join(sorted(changes))}")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
