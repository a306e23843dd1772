#!/usr/bin/python3
"""check-editorconfig.py [SOURCE_ROOT]

Checks every file that git knows in SOURCE_ROOT (tracked, or new and not ignored) against the rules of
the tree's .editorconfig, so that a slip fails the tests instead of waiting for an editor that reads it:
charset utf-8, end_of_line lf, insert_final_newline, trim_trailing_whitespace and indent_style.
indent_size is not checked (continuation lines are aligned, not indented), nor max_line_length: in C and
C++ clang-format decides where a line breaks (tools/check-clang-format.sh). Binary files (those holding a
NUL byte) are left out. Prints one line per fault, FILE:LINE: what; exits 1 if any.
"""
import os
import re
import subprocess
import sys


def glob_to_regex(glob):
    """An .editorconfig section name as a regular expression over paths relative to the root."""
    out, i = [], 0
    while i < len(glob):
        c = glob[i]
        if glob.startswith("**", i):
            out.append(".*")
            i += 2
            continue
        if c == "*":
            out.append("[^/]*")
        elif c == "?":
            out.append("[^/]")
        elif c == "{":
            end = glob.index("}", i)
            out.append("(?:" + "|".join(re.escape(a) for a in glob[i + 1:end].split(",")) + ")")
            i = end
        elif c == "[":
            end = glob.index("]", i)
            out.append(glob[i:end + 1])
            i = end
        else:
            out.append(re.escape(c))
        i += 1
    body = "".join(out)
    # A name without a slash matches in every folder; one with a slash is anchored at the root.
    if "/" not in glob:
        return re.compile(r"(?:.*/)?" + body + r"\Z")
    return re.compile(body.lstrip("/") + r"\Z")


def read_sections(path):
    sections, current = [], None
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line[0] in "#;":
                continue
            if line.startswith("[") and line.endswith("]"):
                current = (glob_to_regex(line[1:-1]), {})
                sections.append(current)
            elif "=" in line and current is not None:
                key, value = (s.strip() for s in line.split("=", 1))
                current[1][key.lower()] = value.lower()
    return sections


def rules_for(sections, rel):
    rules = {}
    for pattern, props in sections:
        if pattern.match(rel):
            rules.update(props)
    return {k: v for k, v in rules.items() if v != "unset"}


def check(rel, data, rules):
    faults = []
    if rules.get("charset") == "utf-8":
        try:
            data.decode("utf-8")
        except UnicodeDecodeError as e:
            faults.append(f"{rel}: not UTF-8 (byte {e.start})")
            return faults
    text = data.decode("utf-8", errors="replace")
    if rules.get("end_of_line") == "lf" and "\r" in text:
        faults.append(f"{rel}:{text[:text.index(chr(13))].count(chr(10)) + 1}: carriage return")
    if rules.get("insert_final_newline") == "true" and text and not text.endswith("\n"):
        faults.append(f"{rel}: no newline at the end")
    style = rules.get("indent_style")
    for n, line in enumerate(text.split("\n"), 1):
        if rules.get("trim_trailing_whitespace") == "true" and line.rstrip("\r") != line.rstrip("\r").rstrip(" \t"):
            faults.append(f"{rel}:{n}: trailing whitespace")
        indent = line[:len(line) - len(line.lstrip(" \t"))]
        if style == "space" and "\t" in indent:
            faults.append(f"{rel}:{n}: indented with a tab")
        elif style == "tab" and indent.startswith(" "):
            faults.append(f"{rel}:{n}: indented with spaces")
    return faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    try:
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                check=True, capture_output=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        # Without git there is no telling the tree's files from build output: say so and skip.
        print(f"check-editorconfig: cannot list the tree's files with git ({e})")
        return 77
    sections = read_sections(os.path.join(root, ".editorconfig"))
    faults, checked = [], 0
    for rel in sorted(set(listed.decode().split("\0")) - {""}):
        path = os.path.join(root, rel)
        if not os.path.isfile(path) or os.path.islink(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        if b"\0" in data:
            continue
        checked += 1
        faults += check(rel, data, rules_for(sections, rel))
    for fault in faults:
        print(fault)
    print(f"check-editorconfig: {checked} files, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
