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

sys.dont_write_bytecode = True  # the build writes nothing into the source tree
from strings_file import read_keyed, rewrite, write_lines  # noqa: E402


def main():
    builtin, translation_path, output = sys.argv[1:4]
    texts = read_keyed(translation_path)
    used, missing = set(), []
    title = None

    def translated(key, original):
        nonlocal title
        if key == "100":
            title = original
        if key not in texts:
            missing.append(f"{key} ({original})")
            return None
        if original.count("%s") != texts[key].count("%s"):
            sys.exit(f"{translation_path}: {key} must keep the %s places of {original!r}")
        used.add(key)
        return texts[key]

    lines = rewrite(builtin, translated)
    if missing:
        sys.exit(f"{translation_path}: no translation of " + "; ".join(missing))
    extra = sorted(set(texts) - used)
    if extra:
        sys.exit(f"{translation_path}: nothing in the built-in source for {', '.join(extra)}")
    if texts.get("100") != title:
        sys.exit(f"{translation_path}: text 100 must be the plug-in's title {title!r}")
    write_lines(output, lines)


if __name__ == "__main__":
    main()
