#!/usr/bin/env python3
"""Turns resources/strings.txt (the string table and the dialog templates) into
the forms the build needs:
  --ids HEADER     C++ constants naming every text (namespace ids)
  --table FILE     the built-in string table compiled into the Linux build
  --dialogs FILE   the dialog templates as C++ data, for the Linux tests
  --rc FILE        the Windows string table and dialog templates (UTF-8, for
                   windres -c 65001)
  --version V      the version put in place of @VERSION@ in the texts (the
                   plug-in's title carries it); a text with @VERSION@ needs it

Texts: one line each, "number<TAB>name<TAB>text".

Dialog templates: a block of tab-separated lines,

  dialog<TAB>NAME<TAB>KIND<TAB>WIDTH<TAB>HEIGHT<TAB>CAPTION
  <TAB>CONTROL<TAB>ID<TAB>X<TAB>Y<TAB>WIDTH<TAB>HEIGHT[<TAB>TEXT]
  ...
  end

in dialog units, with the font "Tahoma" 8 unless a "<TAB>font<TAB>SIZE<TAB>FACE"
line says otherwise. KIND is "page" (a page of a property sheet) or "popup"
(a modal dialog box). CONTROL is a kind from CONTROL_KINDS, or "class:NAME"
for a window class of its own, followed by "+" modifiers: the lowercase ones
of MODIFIERS, or style constants written as in the system headers (WS_EX_...
constants go to the extended style). A translation replaces a dialog's
caption by the key NAME and a control's text by the key NAME.ID (see
tests/wine/make_language.py).
"""
import argparse
import sys

sys.dont_write_bytecode = True  # the build writes nothing into the source tree
import strings_file  # noqa: E402

# Window class and base style of each control kind.
CONTROL_KINDS = {
    "label": ("Static", ["SS_LEFT", "WS_GROUP"]),
    "value": ("Static", ["SS_LEFT", "SS_NOPREFIX", "WS_GROUP"]),
    "rule": ("Static", ["SS_ETCHEDHORZ"]),
    "icon": ("Static", ["SS_ICON"]),
    "check": ("Button", ["BS_CHECKBOX", "WS_TABSTOP"]),
    "autocheck": ("Button", ["BS_AUTOCHECKBOX", "WS_TABSTOP"]),
    "radio": ("Button", ["BS_AUTORADIOBUTTON", "WS_TABSTOP"]),
    "button": ("Button", ["BS_PUSHBUTTON", "WS_TABSTOP"]),
    "defbutton": ("Button", ["BS_DEFPUSHBUTTON", "WS_TABSTOP"]),
    "group": ("Button", ["BS_GROUPBOX"]),
    "edit": ("Edit", ["ES_LEFT", "ES_AUTOHSCROLL", "WS_BORDER", "WS_TABSTOP"]),
    "combo": ("ComboBox", ["CBS_DROPDOWNLIST", "WS_VSCROLL", "WS_TABSTOP"]),
}

# Lowercase modifiers: style bits added (or, for "hidden", the visible bit
# left out).
MODIFIERS = {
    "disabled": ["WS_DISABLED"],
    "vscroll": ["WS_VSCROLL"],
    "hscroll": ["WS_HSCROLL"],
    "border": ["WS_BORDER"],
    "tabstop": ["WS_TABSTOP"],
    "group": ["WS_GROUP"],
    "sunken": ["WS_EX_CLIENTEDGE"],
    "hidden": [],
}

DIALOG_KINDS = {
    "page": ["DS_SETFONT", "WS_CHILD", "WS_DISABLED", "WS_CAPTION"],
    "popup": ["DS_SETFONT", "DS_MODALFRAME", "DS_CENTER", "WS_POPUP", "WS_CAPTION", "WS_SYSMENU"],
}


class Failure(Exception):
    pass


def parse_int(text, what):
    try:
        return int(text, 0)
    except ValueError:
        raise Failure(f"{what} is not a number: {text!r}")


def parse_control(fields):
    if len(fields) < 6:
        raise Failure("a control needs kind, id, x, y, width and height")
    kind, *modifiers = fields[0].split("+")
    if kind.startswith("class:"):
        window_class, style = kind[len("class:"):], []
        if not window_class:
            raise Failure("class: without a class name")
    elif kind in CONTROL_KINDS:
        window_class, style = CONTROL_KINDS[kind][0], list(CONTROL_KINDS[kind][1])
    else:
        raise Failure(f"unknown control kind {kind!r}")
    ex_style, visible = [], True
    for m in modifiers:
        if m == "hidden":
            visible = False
        elif m in MODIFIERS:
            for s in MODIFIERS[m]:
                (ex_style if s.startswith("WS_EX_") else style).append(s)
        elif m and m.upper() == m:
            (ex_style if m.startswith("WS_EX_") else style).append(m)
        else:
            raise Failure(f"unknown modifier {m!r}")
    number = parse_int(fields[1], "control id")
    place = [parse_int(v, "place or size") for v in fields[2:6]]
    text = fields[6] if len(fields) > 6 else ""
    return {"kind": kind, "class": window_class, "id": number, "place": place, "text": text,
            "style": style, "ex_style": ex_style, "visible": visible}


def read_source(path):
    """Returns (texts, dialogs): texts as (number, name, text) and dialogs as
    dictionaries, both in the order of the file."""
    entries, dialogs = [], []
    seen, names = set(), set()
    dialog = None
    for line in strings_file.lines(path):
        try:
            if line.kind == "skip":
                continue
            if line.kind == "end":
                dialogs.append(dialog)
                dialog = None
            elif line.kind == "font":
                _, _, size, face = line.text.split("\t", 3)
                dialog["font"] = (parse_int(size, "font size"), face)
            elif line.kind == "control":
                control = parse_control(line.text[1:].split("\t", 6))
                if control["text"] and control["id"] in {c["id"] for c in dialog["controls"] if c["text"]}:
                    raise Failure(f"two texts for control {control['id']}")
                dialog["controls"].append(control)
            elif line.kind == "unended":
                raise Failure(f"dialog {dialog['name']} has no end line")
            elif line.kind == "dialog":
                parts = line.text.split("\t", 5)
                if len(parts) != 6:
                    raise Failure("expected dialog, name, kind, width, height and caption")
                _, name, kind, width, height, caption = parts
                if kind not in DIALOG_KINDS:
                    raise Failure(f"unknown dialog kind {kind!r}")
                if name.upper() in names:
                    raise Failure(f"dialog {name} given twice")
                names.add(name.upper())
                dialog = {"name": name, "kind": kind, "size": (parse_int(width, "width"),
                          parse_int(height, "height")), "caption": caption, "font": (8, "Tahoma"),
                          "controls": []}
            else:
                parts = line.text.split("\t", 2)
                if len(parts) != 3:
                    raise Failure("expected number, name and text separated by tabs")
                number, name, text = parse_int(parts[0], "text number"), parts[1], parts[2]
                if number in seen:
                    raise Failure(f"text {number} given twice")
                seen.add(number)
                entries.append((number, name, text))
        except Failure as e:
            sys.exit(f"{path}:{line.number}: {e}")
    if dialog is not None:
        sys.exit(f"{path}: dialog {dialog['name']} has no end line")
    return entries, dialogs


def read_table(path):
    return read_source(path)[0]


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


def rc_dialog(d):
    width, height = d["size"]
    size, face = d["font"]
    lines = [f"{d['name']} DIALOGEX 0, 0, {width}, {height}",
             "STYLE " + " | ".join(DIALOG_KINDS[d["kind"]]),
             f"CAPTION {rc_literal(d['caption'])}",
             f"FONT {size}, {rc_literal(face)}, 0, 0, 0x1",
             "BEGIN"]
    for c in d["controls"]:
        style = ["WS_CHILD", "WS_VISIBLE" if c["visible"] else "NOT WS_VISIBLE"] + c["style"]
        x, y, w, h = c["place"]
        line = (f"    CONTROL {rc_literal(c['text'])}, {c['id']}, {rc_literal(c['class'])}, "
                f"{' | '.join(style)}, {x}, {y}, {w}, {h}")
        if c["ex_style"]:
            line += ", " + " | ".join(c["ex_style"])
        lines.append(line)
    lines += ["END", ""]
    return lines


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
    ap.add_argument("--dialogs")
    ap.add_argument("--rc")
    ap.add_argument("--version")
    args = ap.parse_args()
    entries, dialogs = read_source(args.source)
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

    if args.dialogs:
        # {name, caption, kind, width, height, {{id, kind, class, x, y, w, h, visible, text}, ...}}
        lines = ["// Generated from resources/strings.txt. Do not edit."]
        for d in dialogs:
            lines.append(f"{{{c_literal(d['name'])}, {c_literal(d['caption'])}, \"{d['kind']}\", "
                         f"{d['size'][0]}, {d['size'][1]}, {{")
            for c in d["controls"]:
                x, y, w, h = c["place"]
                lines.append(f"    {{{c['id']}, \"{c['kind']}\", {c_literal(c['class'])}, {x}, {y}, {w}, {h}, "
                             f"{'true' if c['visible'] else 'false'}, {c_literal(c['text'])}}},")
            lines.append("}},")
        write_if_changed(args.dialogs, "\n".join(lines) + "\n")

    if args.rc:
        lines = ["// Generated from resources/strings.txt. Do not edit.",
                 "#include <windows.h>", "", "STRINGTABLE", "BEGIN"]
        for number, _, text in entries:
            lines.append(f"    {number}, {rc_literal(text)}")
        lines += ["END", ""]
        for d in dialogs:
            lines += rc_dialog(d)
        write_if_changed(args.rc, "\n".join(lines))


if __name__ == "__main__":
    main()
