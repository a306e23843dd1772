#!/usr/bin/python3
"""Adds up the meson test logs of every run into one closing line: 'N passed, N failed, N skipped'.

Counts test cases, not programs: a GoogleTest program counts each of its cases (a GTEST_SKIP inside it is
a skipped case, with the reason it printed); any other test, a script or a program that exits 77, counts
once. Every skipped and every failed case is listed below the line with its reason.

    summarize-tests.py LOG.json...      (meson's --logbase logs: BUILD/meson-logs/NAME.json)
"""
import json
import os
import re
import sys

RUN = re.compile(r"^\[ RUN      \] (\S+)$")
END = re.compile(r"^\[ +(OK|SKIPPED|FAILED) +\] (\S+?)(?:, where .*)? \(\d+ ms\)$")
SKIP_WORD = re.compile(r"\bSKIP(PED)?\b:?\s*", re.IGNORECASE)


def gtest_cases(text):
    """(case, result, lines printed while it ran) for each GoogleTest case in `text`, in order."""
    cases, current, lines = [], None, []
    for line in text.splitlines():
        m = RUN.match(line)
        if m:
            current, lines = m.group(1), []
            continue
        m = END.match(line)
        if m and m.group(2) == current:
            cases.append((current, m.group(1), lines))
            current = None
            continue
        if current is not None:
            lines.append(line)
    if current is not None:  # the program died inside this case
        cases.append((current, "FAILED", lines + ["(the program ended inside this case)"]))
    return cases


def skip_reason(lines):
    """The message of a GTEST_SKIP: what follows its 'file:line: Skipped' line."""
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") or line == "Skipped":
            reason = " ".join(l.strip() for l in lines[i + 1:] if l.strip())
            return reason or "(no reason given)"
    return " ".join(l.strip() for l in lines if l.strip()) or "(no reason given)"


def script_reason(entry):
    """The line of a skipped script that says why; the last line it printed otherwise. A line that
    begins with the word wins (the last such one: a script that ran some of its cases sums up there)
    over one that only holds it, such as the name of a case about a "Skip" button."""
    text = (entry.get("stdout") or "") + "\n" + (entry.get("stderr") or "")
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    leading = [line for line in lines if SKIP_WORD.match(line)]
    if leading:
        return leading[-1]
    for line in lines:
        if SKIP_WORD.search(line):
            return line
    return lines[-1] if lines else "(exit status 77, no reason printed)"


def main(paths):
    passed = failed = skipped = 0
    listed = []  # (kind, name, reason)
    for path in paths:
        run = os.path.splitext(os.path.basename(path))[0]
        full = os.path.splitext(path)[0] + ".txt"
        try:
            with open(path, encoding="utf-8") as log:
                entries = [json.loads(l) for l in log if l.strip()]
        except FileNotFoundError:
            failed += 1
            listed.append(("failed", run, f"no test log at {path} (the step ended before its tests)"))
            continue
        for entry in entries:
            name = f"{run}: {entry['name'].split(':', 1)[-1]}"
            result = entry.get("result", "")
            cases = gtest_cases(entry.get("stdout") or "")
            for case, outcome, lines in cases:
                if outcome == "OK":
                    passed += 1
                elif outcome == "SKIPPED":
                    skipped += 1
                    listed.append(("skipped", f"{name} [{case}]", skip_reason(lines)))
                else:
                    failed += 1
                    listed.append(("failed", f"{name} [{case}]", f"its output is in {full}"))
            if result in ("OK", "EXPECTEDFAIL"):
                passed += 0 if cases else 1
            elif result == "SKIP":
                skipped += 1
                listed.append(("skipped", name, script_reason(entry)))
            elif not any(outcome == "FAILED" for _, outcome, _ in cases):
                # Every case passed, or none ran, yet the program failed: a crash, a leak report, a
                # timeout, or a failing script.
                failed += 1
                listed.append(("failed", name, f"{result}, exit status {entry.get('returncode')}; its output is in {full}"))
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    for kind, name, reason in listed:
        print(f"  {kind}: {name}: {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
