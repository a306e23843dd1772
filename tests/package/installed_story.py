"""What a user has after `apt-get install` of the two packages: a real Nemo, our menu, the installed stand-in.

Started by run_installed_story.sh inside private namespaces. Nemo runs with the machine's own PATH and
data folders, so the module is the one in Nemo's extension folder and the program its commands start is
the installed /usr/bin/zorvik. Two stories: "Extract To" on a zip makes the folder named after it with the
zip's files, and Nemo's own "Open With" offers the stand-in for the zip and opens it in its window.
"""

import argparse
import os
import signal
import subprocess
import sys
import time
import traceback
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from session import ProgramDialog, Role, Session, Timeout, running, stop_running, wait_for  # noqa: E402

ZORVIK = "/usr/bin/zorvik"
FOLDER = "zv_package"
ARCHIVE = "photos.zip"
PHOTOS = {"beach.jpg": b"\xff\xd8 jpeg", "notes/day1.txt": b"sun\n", "notes/day2.txt": b"rain\n"}
ENTRY_NAME = "Zorvik Stand-in"  # the Name of zorvik-standin.desktop, as "Open With" shows it


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def extension_dir():
    return subprocess.run(["pkg-config", "--variable=extensiondir", "libnemo-extension"],
                          capture_output=True, text=True).stdout.strip()


class Run:
    def __init__(self, args):
        self.out = args.out
        self.shots = []
        desk = os.path.join(args.work, "desk")
        self.folder = os.path.join(desk, FOLDER)
        os.makedirs(self.folder)
        with zipfile.ZipFile(os.path.join(self.folder, ARCHIVE), "w") as z:
            for name, data in PHOTOS.items():
                z.writestr(name, data)
        env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8"}
        self.session = Session(os.path.join(args.work, "session"), os.path.join(self.out, "logs"),
                               base_env=env)
        self.a11y = self.session.a11y

    def shoot(self, what):
        path = os.path.join(self.out, f"{len(self.shots) + 1:02d}-{what}.png")
        self.session.screenshot(path)
        self.shots.append(path)
        return path

    def menu(self):
        try:
            menu = self.session.context_menu([ARCHIVE], self.folder)
        except RuntimeError as e:
            raise Failure(str(e))
        return self.session.visible_items(menu)

    def item(self, entries, label_start, what):
        found = [e for e in entries if e.label.startswith(label_start)]
        check(found, f"no {what} in the menu of {ARCHIVE}: items {[e.label for e in entries]}")
        return found[0]

    def pick(self, entry):
        mark = os.path.getsize(self.session.nemo_log)
        self.session.click(*self.a11y.center(entry.acc))
        wait_for(lambda: self.a11y.popup(self.session.nemo.pid) is None, 10, "the menu to close after the click")
        return mark

    def zorvik_said(self, mark):
        with open(self.session.nemo_log, "rb") as f:
            f.seek(mark)
            text = f.read().decode(errors="replace")
        return [ln for ln in text.splitlines() if ln.startswith("zorvik:") or "(zorvik:" in ln]


def extract_to(run):
    before = set(os.listdir(run.folder))
    entry = run.item(run.menu(), "Extract To", "\"Extract To\"")
    check(entry.label == "Extract Tophotos/", f"the item reads {entry.label!r}, expected 'Extract Tophotos/'")
    mark = run.pick(entry)
    dest = os.path.join(run.folder, "photos")

    def whole():
        for name, data in PHOTOS.items():
            with open(os.path.join(dest, name), "rb") as f:
                if f.read() != data:
                    return False
        return True
    try:
        run.session.wait_for_program(ZORVIK, lambda: os.path.isdir(dest) and whole(), 30,
                                     "the installed zorvik to extract photos.zip into photos/",
                                     shot=lambda: run.shoot("zorvik-stopped"))
    except (Timeout, ProgramDialog, OSError) as e:
        said = run.zorvik_said(mark)
        raise Failure(str(e) + ("; zorvik wrote: " + " / ".join(said) if said else ""))
    said = run.zorvik_said(mark)
    check(not said, "zorvik reported: " + " / ".join(said))
    gained = set(os.listdir(run.folder)) - before
    check(gained == {"photos"}, f"the folder gained {sorted(gained)}, expected photos/ alone")
    held = set()
    for top, _dirs, files in os.walk(dest):
        held |= {os.path.relpath(os.path.join(top, f), dest) for f in files}
    check(held == set(PHOTOS), f"photos/ holds {sorted(held)}, expected {sorted(PHOTOS)}")
    frame = run.session.frame()
    wait_for(lambda: run.a11y.file_cell(frame, "photos") is not None, 15, "Nemo to list photos/")
    run.shoot("extracted-to-photos")


def has_warm_colour(png, crop):
    """True when the crop holds the stand-in icon's brown carton: the theme's own icons, the missing-image
    one included, are grey."""
    text = subprocess.run(["convert", png, "-crop", crop, "+repage", "-unique-colors", "-depth", "8", "txt:-"],
                          capture_output=True, text=True, check=True).stdout
    for line in text.splitlines()[1:]:
        rgb = line.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
        r, g, b = (int(float(v)) for v in rgb)
        if r - b > 80 and g > b:
            return True
    return False


def open_with(run):
    entries = run.menu()
    shot = run.shoot("open-with-in-the-menu")
    # With no other archive manager, Nemo makes the stand-in the default and names it in its first item.
    entry = run.item(entries, "Open With " + ENTRY_NAME, f"\"Open With {ENTRY_NAME}\"")
    x, y, _w, h = run.a11y.extents(entry.acc)
    check(has_warm_colour(shot, f"22x{max(h - 6, 4)}+{x + 2}+{y + 3}"),
          f"the item shows no icon of the stand-in beside {entry.label!r} ({shot})")
    run.pick(entry)
    zorvik = wait_for(lambda: running(ZORVIK), 20, "the installed zorvik to start")

    def window():
        for app in run.a11y.apps():
            if app.get_process_id() in zorvik:
                for w in run.a11y.children(app):
                    if w.get_role() == Role.FRAME and run.a11y.showing(w):
                        return w
        return None
    try:
        frame = wait_for(window, 30, "the window of the installed zorvik")
        names = {a.get_name() for a in run.a11y.walk(frame)}
        shot = run.shoot("opened-in-the-stand-in")
        check(any("beach.jpg" in (n or "") for n in names),
              f"the stand-in's window does not show beach.jpg ({shot})")
    finally:
        left = stop_running(ZORVIK)  # nothing may stay behind, waiting for a click
    check(left, "the installed zorvik had already ended: it should keep its window open")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True)
    p.add_argument("--out", required=True)
    args = p.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    t0 = time.monotonic()
    module = os.path.join(extension_dir(), "libnemo-zorvik.so")
    results = []
    run = None
    try:
        for path in (module, ZORVIK):
            check(os.path.exists(path), f"no {path}: are both packages installed?")
        run = Run(args)
        run.session.start_nemo(run.folder, env={"G_DEBUG": "fatal-criticals"}, log_name="nemo.log")
        check(module in run.session.nemo_maps(), f"Nemo did not load {module}: see logs/nemo.log")
        for name, fn in [("Extract To with the installed stand-in", extract_to),
                         ("Open With offers the stand-in and opens the zip in its window", open_with)]:
            t = time.monotonic()
            try:
                check(run.session.nemo_alive(), "Nemo is not running (crashed?): see logs/nemo.log")
                fn(run)
                results.append((name, True, ""))
            except (Failure, Timeout) as e:
                results.append((name, False, str(e)))
            except Exception:
                results.append((name, False, traceback.format_exc()))
            ok, why = results[-1][1], results[-1][2]
            if not ok:
                try:
                    run.shoot("failed")
                except Exception:
                    pass
            try:
                run.session.close_menu()
            except Exception:
                pass
            print(f"package story: {'PASS' if ok else 'FAIL'} {name} ({time.monotonic() - t:.1f} s)"
                  + ("" if ok else "\n    " + why.replace("\n", "\n    ")), flush=True)
    except (Failure, Timeout, RuntimeError) as e:
        results.append(("the session", False, str(e)))
        print(f"package story: FAIL the session: {e}", flush=True)
    finally:
        if run is not None:
            run.session.close()
    log = os.path.join(args.out, "logs", "nemo.log")
    if os.path.exists(log):
        with open(log, errors="replace") as f:
            bad = [ln.rstrip() for ln in f if "CRITICAL" in ln]
        if bad:
            results.append(("no GLib criticals", False, "\n".join(bad)))
            print("package story: FAIL GLib criticals in logs/nemo.log:\n    " + "\n    ".join(bad))
    failed = [r for r in results if not r[1]]
    print(f"package story: {time.monotonic() - t0:.1f} s; screenshots and logs in {args.out}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
