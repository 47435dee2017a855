#!/usr/bin/env python3
"""Writes the string table of a language library from the built-in table and
a translation that must be complete.

  translate.py BUILTIN TRANSLATION OUTPUT

BUILTIN is resources/strings.txt; TRANSLATION holds "number<TAB>text" lines
(# for comments), one for every text of BUILTIN and no others; OUTPUT gets
the translated table in the form of BUILTIN, for gen_strings.py. Text 100
must stay the plug-in's title, or the plug-in would not offer the library.
"""
import sys


def read_translation(path):
    texts = {}
    with open(path, encoding="utf-8") as f:
        for lineno, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            number, sep, text = line.partition("\t")
            if not sep or not number.isdigit():
                sys.exit(f"{path}:{lineno}: expected number, tab, text")
            if int(number) in texts:
                sys.exit(f"{path}:{lineno}: text {number} given twice")
            texts[int(number)] = text
    return texts


def main():
    builtin, translation_path, output = sys.argv[1:4]
    texts = read_translation(translation_path)
    lines, seen, title = [], set(), None
    with open(builtin, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                number, name, original = line.split("\t", 2)
                n = int(number)
                seen.add(n)
                if n not in texts:
                    sys.exit(f"{translation_path}: no translation of text {n} ({name}: {original})")
                if n == 100:
                    title = original
                if original.count("%s") != texts[n].count("%s"):
                    sys.exit(f"{translation_path}: text {n} must keep the %s of the original")
                line = f"{number}\t{name}\t{texts[n]}"
            lines.append(line)
    extra = sorted(set(texts) - seen)
    if extra:
        sys.exit(f"{translation_path}: no built-in text numbered {', '.join(map(str, extra))}")
    if texts.get(100) != title:
        sys.exit(f"{translation_path}: text 100 must be the plug-in's title {title!r}")
    with open(output, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
