"""Every text the stand-in shows goes through its catalogue, and every catalogue translates it.

Usage: python3 texts_check.py SOURCE_ROOT

1. In the stand-in's sources (zorvik/*/*.cpp), a string literal that reaches the user (an argument
   of a failure, a note, a message, a window's label, title, button or tooltip, or of what is
   written to standard output or error) and holds a word must stand inside _(), N_(), C_() or
   P_(): otherwise it never reaches a catalogue, and a German user reads it in English.
2. In every catalogue but the English one, a sentence (two words or more, one of them small; a
   name such as "Zorvik Stand-in" is none) must not be given in English: a translation that is the
   identifier itself was copied, not translated.

3. In every catalogue, the access keys of one window's labels and buttons differ, so that Alt and a
   letter always reach the one field or button it names.

Prints each fault with its place and exits 1 when there is one.
"""

import ast
import os
import re
import sys

# Calls whose literal arguments a user reads.
SHOWN = [
    "Failure", "Refused", "UsageError", "note", "fail", "say", "message", "show_errors", "show_notes",
    "show_report", "notify_done", "set_stage", "with_library_detail",
    "fprintf", "printf", "fputs", "puts", "g_printerr", "g_print",
    "gtk_label_new", "gtk_label_new_with_mnemonic", "gtk_label_set_text", "gtk_label_set_markup",
    "gtk_window_set_title", "gtk_button_new_with_label", "gtk_button_new_with_mnemonic", "gtk_button_set_label",
    "gtk_check_button_new_with_label", "gtk_check_button_new_with_mnemonic", "gtk_widget_set_tooltip_text",
    "gtk_entry_set_placeholder_text", "atk_object_set_name", "gtk_message_dialog_new",
    "gtk_message_dialog_format_secondary_text", "gtk_dialog_new_with_buttons", "gtk_dialog_add_buttons",
    "gtk_dialog_add_button", "gtk_file_chooser_dialog_new", "gtk_combo_box_text_append",
    "gtk_combo_box_text_append_text", "gtk_tree_view_column_set_title",
]
# Of these, only some arguments are shown: the others are identifiers.
SHOWN_ARGUMENTS = {"gtk_combo_box_text_append": {2}}
MARKS = ("_", "N_", "C_", "P_")

STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')
# A word a user reads: two letters or more with a small one among them ("AES" or "%s" are none).
WORD = re.compile(r"[A-Za-z]*[a-z][A-Za-z]*")


def code_only(text):
    """`text` with comments and character literals blanked, string literals and lines kept."""
    out = []
    i = 0
    while i < len(text):
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = len(text) if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = len(text) if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text[i] == '"':
            m = STRING.match(text, i)
            j = m.end() if m else i + 1
            out.append(text[i:j])
            i = j
        elif text[i] == "'":
            m = re.compile(r"'(?:[^'\\\n]|\\.)*'").match(text, i)
            j = m.end() if m else i + 1
            out.append(" " * (j - i))
            i = j
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def closing(text, start):
    """The index just after the bracket that closes the one at `start`, literals skipped."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c == '"':
            i = STRING.match(text, i).end()
            continue
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return len(text)


def argument_of(text, open_at, at):
    """Which argument (from 0) of the call whose bracket opens at `open_at` holds the index `at`."""
    depth, index, i = 0, 0, open_at + 1
    while i < at:
        c = text[i]
        if c == '"':
            i = STRING.match(text, i).end()
            continue
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        elif c == "," and depth == 0:
            index += 1
        i += 1
    return index


def marked_spans(text):
    """Where the marking macros' arguments are."""
    spans = []
    for m in re.finditer(r"(?<![A-Za-z0-9_])(%s)\s*\(" % "|".join(map(re.escape, MARKS)), text):
        spans.append((m.end() - 1, closing(text, m.end() - 1)))
    return spans


def shows_words(literal):
    body = re.sub(r"\\.", " ", literal[1:-1])
    body = re.sub(r"%(\d+\$)?[sdu]", " ", body)
    body = body.replace("zorvik", " ")  # the program's name, the same in every language
    return WORD.search(body) is not None


def check_sources(root):
    faults = []
    top = os.path.join(root, "zorvik")
    # Its sources sit one folder down, by part; the tests and the catalogues are no part of it.
    sources = sorted(os.path.join(part, name)
                     for part in os.listdir(top)
                     if part not in ("tests", "po", "data") and os.path.isdir(os.path.join(top, part))
                     for name in os.listdir(os.path.join(top, part)) if name.endswith(".cpp"))
    if not sources:
        faults.append("zorvik/: no source found to check")
    for name in sources:
        path = os.path.join(top, name)
        text = code_only(open(path, encoding="utf-8").read())
        marked = marked_spans(text)
        calls = re.finditer(r"(?<![A-Za-z0-9_])(%s)\s*([({])" % "|".join(map(re.escape, SHOWN)), text)
        seen = set()
        for call in calls:
            end = closing(text, call.start(2))
            for lit in STRING.finditer(text, call.start(2), end):
                if lit.start() in seen or any(a <= lit.start() < b for a, b in marked):
                    continue
                seen.add(lit.start())
                shown = SHOWN_ARGUMENTS.get(call.group(1))
                if shown is not None and argument_of(text, call.start(2), lit.start()) not in shown:
                    continue
                if shows_words(lit.group(0)):
                    line = text.count("\n", 0, lit.start()) + 1
                    faults.append(f"zorvik/{name}:{line}: {lit.group(0)} reaches the user through "
                                  f"{call.group(1)}() but not through the catalogue: mark it with _()")
    return faults


def entries(po):
    """(msgctxt, msgid, [msgstr...]) of a catalogue, the header left out."""
    text = open(po, encoding="utf-8").read()
    out = []
    for block in text.split("\n\n"):
        fields = {}
        key = None
        for line in block.splitlines():
            if line.startswith("#"):
                continue
            m = re.match(r'(msgctxt|msgid_plural|msgid|msgstr(?:\[\d+\])?) (".*")$', line)
            if m:
                key = m.group(1)
                fields[key] = ast.literal_eval(m.group(2))  # a C string literal reads the same in Python
            elif line.startswith('"') and key:
                fields[key] += ast.literal_eval(line)
        if fields.get("msgid"):
            strs = [v for k, v in sorted(fields.items()) if k.startswith("msgstr")]
            out.append((fields.get("msgctxt"), fields["msgid"], strs))
    return out


# The texts with an access key that one window shows at once: (context, identifier).
WINDOWS = {
    "the compress dialog": [(None, "_Name:"), (None, "_Format:"), (None, "_Password:"), (None, "Repeat pass_word:"),
                            (None, "_Encryption:"), (None, "_Level:"), (None, "F_older:"),
                            (None, "Split into _volumes of"), (None, "_Cancel"), (None, "C_reate")],
    "the archive window": [("archive", "_Test"), ("entries", "_Delete"), (None, "_Close"), (None, "_Extract…")],
    "the progress window": [("job", "_Pause"), ("job", "_Resume"), (None, "_Cancel")],
    "the question about a taken name": [(None, "_Skip"), (None, "_Keep both"), (None, "_Replace"),
                                        (None, "Do this for _all")],
    "the question before deleting": [(None, "_Cancel"), ("entries", "_Delete")],
}
# Shown one at a time on the same button.
ALTERNATIVES = {("job", "_Pause"): ("job", "_Resume")}


def access_key(text):
    m = re.search(r"_(.)", text)
    return m.group(1).lower() if m else None


def check_access_keys(root):
    faults = []
    po_dir = os.path.join(root, "zorvik", "po")
    langs = re.sub(r"#.*", "", open(os.path.join(po_dir, "LINGUAS")).read()).split()
    for lang in langs:
        texts = {(ctxt, msgid): strs[0] for ctxt, msgid, strs in entries(os.path.join(po_dir, lang + ".po"))}
        for window, keys in WINDOWS.items():
            seen = {}
            for k in keys:
                if k not in texts:
                    continue
                key = access_key(texts[k])
                if key is None:
                    faults.append(f"zorvik/po/{lang}.po: {texts[k]!r} ({k[1]!r}) has no access key")
                    continue
                other = seen.get(key)
                if other is not None and ALTERNATIVES.get(other) != k and ALTERNATIVES.get(k) != other:
                    faults.append(f"zorvik/po/{lang}.po: in {window}, {texts[other]!r} and {texts[k]!r} "
                                  f"share the access key {key!r}")
                seen.setdefault(key, k)
    return faults


def check_catalogues(root):
    faults = []
    po_dir = os.path.join(root, "zorvik", "po")
    langs = re.sub(r"#.*", "", open(os.path.join(po_dir, "LINGUAS")).read()).split()
    for lang in langs:
        if lang == "en" or lang.startswith("en_"):
            continue
        for ctxt, msgid, strs in entries(os.path.join(po_dir, lang + ".po")):
            words = re.findall(r"[A-Za-z][A-Za-z-]*", re.sub(r"%(\d+\$)?[sdu]", " ", msgid))
            sentence = len(words) >= 2 and any(w[0].islower() for w in words)
            if sentence and msgid in strs:
                faults.append(f"zorvik/po/{lang}.po: {msgid!r} is given in English, not translated")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = sys.argv[1]
    faults = check_sources(root) + check_catalogues(root) + check_access_keys(root)
    for f in faults:
        print("FAIL: " + f)
    if not faults:
        print("OK: every text the stand-in shows goes through its catalogues, every catalogue translates it, "
              "and no window's access keys clash")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
