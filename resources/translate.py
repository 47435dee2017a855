#!/usr/bin/env python3
"""Writes the source of a language library from the built-in source and a
translation that must be complete.

  translate.py BUILTIN TRANSLATION OUTPUT

BUILTIN is resources/strings.txt (texts and dialog templates). TRANSLATION
holds "KEY<TAB>text" lines (# for comments): KEY is the number of a text, the
name of a dialog template (its caption) or NAME.ID (the text of control ID in
template NAME). Every text, every caption and every control text of BUILTIN
needs one, and no other key may appear. OUTPUT gets the translated source in
the form of BUILTIN, for gen_strings.py. Text 100 must stay the plug-in's
title, or the plug-in would not offer the library; a translated text keeps
the "%s" places of the original.
"""
import sys


def read_translation(path):
    texts = {}
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            key, sep, text = line.partition("\t")
            if not sep or not key:
                sys.exit(f"{path}:{lineno}: expected key, tab, text")
            key = key.upper()
            if key in texts:
                sys.exit(f"{path}:{lineno}: {key} given twice")
            texts[key] = text
    return texts


def main():
    builtin, translation_path, output = sys.argv[1:4]
    texts = read_translation(translation_path)
    used, lines, missing = set(), [], []
    title = None

    def translated(key, original):
        if key not in texts:
            missing.append(f"{key} ({original})")
            return original
        if original.count("%s") != texts[key].count("%s"):
            sys.exit(f"{translation_path}: {key} must keep the %s places of {original!r}")
        used.add(key)
        return texts[key]

    dialog = None
    with open(builtin, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if dialog is not None:
                if line == "end":
                    dialog = None
                elif line.startswith("\t") and not line.startswith("\t#") and not line.startswith("\tfont\t"):
                    fields = line[1:].split("\t", 6)
                    if len(fields) == 7 and fields[6]:
                        fields[6] = translated(f"{dialog}.{int(fields[1], 0)}", fields[6])
                        line = "\t" + "\t".join(fields)
            elif line.startswith("dialog\t"):
                fields = line.split("\t", 5)
                dialog = fields[1].upper()
                if len(fields) == 6 and fields[5]:
                    fields[5] = translated(dialog, fields[5])
                    line = "\t".join(fields)
            elif line and not line.startswith("#"):
                number, name, original = line.split("\t", 2)
                if number == "100":
                    title = original
                line = f"{number}\t{name}\t{translated(number, original)}"
            lines.append(line)
    if missing:
        sys.exit(f"{translation_path}: no translation of " + "; ".join(missing))
    extra = sorted(set(texts) - used)
    if extra:
        sys.exit(f"{translation_path}: nothing in the built-in source for {', '.join(extra)}")
    if texts.get("100") != title:
        sys.exit(f"{translation_path}: text 100 must be the plug-in's title {title!r}")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
