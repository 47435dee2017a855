"""Reads resources/strings.txt and the sources made from it: the texts and
dialog templates (see gen_strings.py for the form) and the "KEY<TAB>text"
files of translations (translate.py, tests/wine/make_language.py).
"""
import sys
from collections import namedtuple

# One line of a source, without its line end. kind: "skip" (blank or comment),
# "text", "dialog" (the opening line), "font", "control", "end", or "unended"
# (a line inside a dialog that is none of these: the end line is missing).
# dialog: the name of the dialog the line belongs to, or None.
Line = namedtuple("Line", "number text kind dialog")


def lines(path):
    """The lines of a source in order, each as a Line."""
    dialog = None
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            text = text.rstrip("\n")
            if dialog is not None:
                if text == "end":
                    yield Line(number, text, "end", dialog)
                    dialog = None
                    continue
                if text.startswith("\t#") or not text.strip():
                    kind = "skip"
                elif text.startswith("\tfont\t"):
                    kind = "font"
                elif text.startswith("\t"):
                    kind = "control"
                else:
                    kind = "unended"
                yield Line(number, text, kind, dialog)
            elif not text or text.startswith("#"):
                yield Line(number, text, "skip", None)
            elif text.startswith("dialog\t"):
                dialog = text.split("\t", 2)[1]
                yield Line(number, text, "dialog", dialog)
            else:
                yield Line(number, text, "text", None)


def rewrite(path, replace):
    """The lines of a source with its texts replaced: replace(KEY, text) gets
    every text (KEY its number), every dialog caption that is not empty (KEY
    the dialog's name in capitals) and every control text that is not empty
    (KEY NAME.ID), and returns the new text or None to keep it."""
    out = []
    for line in lines(path):
        text = line.text
        if line.kind == "control":
            fields = text[1:].split("\t", 6)
            if len(fields) == 7 and fields[6]:
                new = replace(f"{line.dialog.upper()}.{int(fields[1], 0)}", fields[6])
                if new is not None:
                    fields[6] = new
                    text = "\t" + "\t".join(fields)
        elif line.kind == "dialog":
            fields = text.split("\t", 5)
            if len(fields) == 6 and fields[5]:
                new = replace(line.dialog.upper(), fields[5])
                if new is not None:
                    fields[5] = new
                    text = "\t".join(fields)
        elif line.kind == "text":
            number, name, original = text.split("\t", 2)
            new = replace(number, original)
            if new is not None:
                text = f"{number}\t{name}\t{new}"
        out.append(text)
    return out


def read_keyed(path):
    """A "KEY<TAB>text" file (# for comments) as {KEY in capitals: text};
    exits with the place of a malformed line or a key given twice."""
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


def write_lines(path, out):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
