#!/usr/bin/env python3
"""Turns resources/strings.txt into the three forms the build needs:
  --ids HEADER     C++ constants naming every text (namespace ids)
  --table FILE     the built-in table compiled into the Linux build
  --rc FILE        the Windows string table (UTF-8, for windres -c 65001)
  --version V      the version put in place of @VERSION@ in the texts (the
                   plug-in's title carries it); a text with @VERSION@ needs it
"""
import argparse
import sys


def read_table(path):
    entries = []
    seen = set()
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            parts = line.split("\t", 2)
            if len(parts) != 3:
                sys.exit(f"{path}:{lineno}: expected number, name and text separated by tabs")
            number, name, text = int(parts[0]), parts[1], parts[2]
            if number in seen:
                sys.exit(f"{path}:{lineno}: text {number} given twice")
            seen.add(number)
            entries.append((number, name, text))
    return entries


def c_literal(text):
    out = []
    for ch in text:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ord(ch) < 0x20 or ord(ch) > 0x7E:
            out.append("\\u%04x" % ord(ch) if ord(ch) < 0x10000 else "\\U%08x" % ord(ch))
        else:
            out.append(ch)
    return 'u"' + "".join(out) + '"'


def rc_literal(text):
    # Narrow strings: windres -c 65001 decodes them as UTF-8, while it widens
    # the bytes of an L"..." string one by one.
    return '"' + text.replace('"', '""') + '"'


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("source")
    ap.add_argument("--ids")
    ap.add_argument("--table")
    ap.add_argument("--rc")
    ap.add_argument("--version")
    args = ap.parse_args()
    entries = read_table(args.source)
    with_version = []
    for number, name, text in entries:
        if "@VERSION@" in text:
            if not args.version:
                sys.exit(f"{args.source}: text {number} names @VERSION@; give --version")
            text = text.replace("@VERSION@", args.version)
        with_version.append((number, name, text))
    entries = with_version

    if args.ids:
        lines = ["// Generated from resources/strings.txt. Do not edit.", "#pragma once", "",
                 "#include <cstdint>", "", "namespace ids {"]
        for number, name, _ in entries:
            lines.append(f"constexpr uint32_t k{name} = {number};")
        lines += ["}  // namespace ids", ""]
        write_if_changed(args.ids, "\n".join(lines))

    if args.table:
        lines = ["// Generated from resources/strings.txt. Do not edit."]
        for number, _, text in entries:
            lines.append(f"{{{number}, {c_literal(text)}}},")
        write_if_changed(args.table, "\n".join(lines) + "\n")

    if args.rc:
        lines = ["// Generated from resources/strings.txt. Do not edit.", "STRINGTABLE", "BEGIN"]
        for number, _, text in entries:
            lines.append(f"    {number}, {rc_literal(text)}")
        lines += ["END", ""]
        write_if_changed(args.rc, "\n".join(lines))


if __name__ == "__main__":
    main()
