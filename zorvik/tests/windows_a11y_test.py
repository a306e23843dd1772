"""The stand-in's windows on a private desktop, read and driven through AT-SPI with the accessibility bus
running and G_DEBUG=fatal-criticals, so that any GLib, Gtk or Atk critical ends the program and fails
its case: the archive window (tree, sort, filter, extracting the selection, double-click, drag-out
into Nemo, Escape and Ctrl+W, one window per archive, the code page of names that are not UTF-8, sets
of volumes and a 7z whose password it asks for), the
"Reading" window, the password window (zip, and 7z through 7-Zip), the compress dialog's passwords, the name-conflict
question with each answer, the folder chooser for a folder that cannot be written, the progress window
with the questions on top of it, the notification of a finished job, and under German and Chinese, the
windows without an English sentence.

Usage: /usr/bin/python3 windows_a11y_test.py ZORVIK UI_PROBE [LOCALE_TREE LOCALEDIR]
With the build's catalogues (LOCALE_TREE) and the folder where the program looks for them (LOCALEDIR),
the windows are read under German and Chinese as well, for English sentences left in them.
With ZV_SCREENSHOTS=DIR, a picture of every window is saved there as zorvik-NAME.png.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))

try:
    import gi
    gi.require_version("Atspi", "2.0")
    import pyatspi  # noqa: F401
    from gi.repository import Atspi
    # Roles are compared by value: their names change between releases of the accessibility libraries.
    Role = Atspi.Role
    NO_BINDINGS = None
except (ImportError, ValueError) as e:
    NO_BINDINGS = e

SKIP = 77
SCREEN_HEIGHT = 800
# English words of the windows' labels and buttons, in any case, that are no German word either ("Name",
# "Test", "Format" and "Filter" are).
WINDOW_ENGLISH = {"pause", "paused", "resume", "cancel", "skip", "replace", "keep", "both", "all", "extract",
                  "extracting", "compress", "compressing", "waiting", "your", "answer", "existing", "new", "one",
                  "modified", "second", "seconds", "minute", "minutes", "hour", "hours", "left", "about", "per",
                  "for", "and", "level", "fastest", "smallest", "split", "volumes", "size", "date", "type",
                  "delete", "selected", "damage", "found", "choose", "other", "use", "close", "open", "where",
                  "save", "create", "add", "to", "into"}


class Failed(Exception):
    pass


def seven_zip():
    """7zz, or 7z where Debian 13 names it so (and not p7zip's 7z)."""
    if shutil.which("7zz"):
        return shutil.which("7zz")
    seven = shutil.which("7z")
    if seven and "p7zip" not in subprocess.run([seven], capture_output=True, text=True).stdout:
        return seven
    return None


def write_raw_zip(path, entries):
    """A zip as an old Windows writes it: each (name bytes, data) stored, the UTF-8 flag clear."""
    import struct
    import zlib
    out, central = b"", b""
    for name, data in entries:
        crc = zlib.crc32(data)
        head = struct.pack("<HHHHHIIIHH", 20, 0, 0, 0, 0x5821, crc, len(data), len(data), len(name), 0)
        central += struct.pack("<IH", 0x02014b50, 20) + head + struct.pack("<HHHII", 0, 0, 0, 0, len(out)) + name
        out += struct.pack("<I", 0x04034b50) + head + name + data
    end = struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, len(entries), len(entries), len(central), len(out), 0)
    with open(path, "wb") as f:
        f.write(out + central + end)


def check(condition, what):
    if not condition:
        raise Failed(what)


class Program:
    """One run of the stand-in (or the probe), with its output kept for the end."""

    def __init__(self, t, argv, prefix=(), env=None):
        self.t = t
        self.out = open(os.path.join(t.work, "out.txt"), "w+")
        self.err = open(os.path.join(t.work, "err.txt"), "w+")
        self.p = subprocess.Popen(list(prefix) + list(argv), env=env or t.env, stdout=self.out, stderr=self.err,
                                  stdin=subprocess.DEVNULL)

    def app(self):
        return self.t.wait_for(lambda: self.t.a11y.app(self.p.pid), 20, "the program on the accessibility bus")

    def windows(self):
        app = self.t.a11y.app(self.p.pid)
        if app is None:
            return []
        return [w for w in self.t.a11y.children(app) if self.t.a11y.showing(w)]

    def window(self, role, name, timeout=20):
        def find():
            for w in self.windows():
                if w.get_role() == role and (name is None or w.get_name() == name):
                    return w
            return None
        return self.t.wait_for(find, timeout, f"a {role.value_nick} {name!r} of the program")

    def gone(self, window):
        return window not in self.windows()

    def finish(self, timeout=30):
        """Waits for the end; gives (status, stdout, stderr). A critical aborts the program."""
        try:
            rc = self.p.wait(timeout)
        except subprocess.TimeoutExpired:
            names = self.names()
            self.p.kill()
            self.p.wait()
            raise Failed(f"the program had to be stopped; windows: {names}")
        self.out.seek(0)
        self.err.seek(0)
        out, err = self.out.read(), self.err.read()
        self.out.close()
        self.err.close()
        check(rc >= 0, f"the program died of signal {-rc}: {err.strip()}")
        for word in ("CRITICAL", "Gtk-WARNING", "Atk-WARNING", "GLib-WARNING", "GLib-GObject-WARNING"):
            check(word not in err, f"the program logged {word}: {err.strip()}")
        return rc, out, err

    def names(self):
        try:
            return [(w.get_role_name(), w.get_name()) for w in self.windows()]
        except Exception:
            return "?"

    def stop(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()


class Test:
    def __init__(self, zorvik, probe, work, catalogues=None, localedir=None):
        from session import Session, wait_for
        self.zorvik, self.probe, self.work = zorvik, probe, work
        self.catalogues, self.localedir = catalogues, localedir
        self.wait_for = wait_for
        self.shots = os.environ.get("ZV_SCREENSHOTS")
        self.s = Session(os.path.join(work, "session"), os.path.join(work, "logs"), width=1024,
                         height=SCREEN_HEIGHT)
        self.a11y = self.s.a11y
        self.tmp = os.path.join(work, "tmp")
        os.makedirs(self.tmp)
        self.env = dict(self.s.env, G_DEBUG="fatal-criticals", TMPDIR=self.tmp, GIO_USE_VOLUME_MONITOR="unix",
                        TZ="UTC")
        # A sanitized build keeps the options of the run that started it.
        self.env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        self.home = self.env["HOME"]
        self.failures = []
        self.skipped = []  # the groups of cases that could not run here

    # ---- helpers -------------------------------------------------------------------------------------

    def start(self, *args, prefix=(), keep_choices=False, env=None):
        """Starts the stand-in; the compress dialog's kept choices are forgotten first, unless the case
        is about them."""
        if not keep_choices:
            self.forget_choices()
        return Program(self, [self.zorvik, *args], prefix, env)

    def choices_file(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "zorvik-standin", "compress.ini")

    def forget_choices(self):
        path = self.choices_file()
        if os.path.isdir(path):
            shutil.rmtree(path)
        elif os.path.exists(path):
            os.remove(path)

    def find(self, root, role, name):
        for a in self.a11y.walk(root):
            if a.get_role() == role and a.get_name() == name and self.a11y.showing(a):
                return a
        return None

    def press(self, window, label):
        """Presses the button `label` ("_Extract" shows as "Extract") of `window`."""
        b = self.wait_for(lambda: self.find(window, Role.PUSH_BUTTON, label), 10, f"the button {label}")
        # A click, as a user makes it: an accessible action would wait for a dialog that the
        # button opens to be closed.
        self.click(b)

    def keys(self, program, *keys, window=None):
        wid = self.x_window(program, window)
        self.s.xdotool("windowfocus", "--sync", wid)
        self.s.xdotool("key", "--clearmodifiers", *keys)

    def x_window(self, program, name=None):
        def search():
            argv = ["xdotool", "search", "--onlyvisible", "--pid", str(program.p.pid)]
            if name:
                argv += ["--name", name]
            r = subprocess.run(argv + ([] if name else ["--name", "."]), env=self.s.env,
                               capture_output=True, text=True, timeout=10)
            ids = r.stdout.split()
            return ids[-1] if ids else None
        return self.wait_for(search, 10, "the program's X window")

    def shot(self, name):
        if self.shots:
            os.makedirs(self.shots, exist_ok=True)
            time.sleep(0.3)  # the last frame drawn
            self.s.screenshot(os.path.join(self.shots, f"zorvik-{name}.png"))

    def fits(self, window, what):
        """The window settles inside the screen: a file chooser sizes itself once more after it shows,
        and is then moved back onto the screen."""
        def inside():
            x, y, w, h = self.a11y.extents(window)
            return 0 < h <= SCREEN_HEIGHT and y >= 0 and y + h <= SCREEN_HEIGHT
        try:
            self.wait_for(inside, 10, "")
        except Exception:
            x, y, w, h = self.a11y.extents(window)
            raise Failed(f"{what} is {w}x{h} at {x},{y}: taller than an {SCREEN_HEIGHT}-pixel screen or off it")

    def rows(self, frame, names):
        """The names of the rows shown now, top to bottom, among `names`."""
        cells = [a for a in self.a11y.walk(frame)
                 if a.get_role() == Role.TABLE_CELL and a.get_name() in names and self.a11y.showing(a)]
        seen = {}
        for c in cells:
            y = self.a11y.extents(c)[1]
            seen.setdefault(c.get_name(), y)
        return [n for n, _ in sorted(seen.items(), key=lambda kv: kv[1])]

    def cell(self, frame, name):
        return self.wait_for(lambda: self.find(frame, Role.TABLE_CELL, name), 10, f"the row {name}")

    def click(self, acc, button=1, repeat=1):
        x, y = self.a11y.center(acc)
        self.s.xdotool("mousemove", x, y, "click", "--repeat", repeat, button)

    # ---- fixtures ------------------------------------------------------------------------------------

    def archive(self, folder, name, files):
        """A zip made by bsdtar from `files` (path → text; a path ending in / is a folder)."""
        src = tempfile.mkdtemp(prefix="src-", dir=self.work)
        for path, text in files.items():
            full = os.path.join(src, path)
            if path.endswith("/"):
                os.makedirs(full, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        os.makedirs(folder, exist_ok=True)
        out = os.path.join(folder, name)
        subprocess.run(["bsdtar", "-a", "-cf", out, "-C", src, *sorted({p.split("/")[0] for p in files})],
                       check=True)
        return out

    # ---- cases ---------------------------------------------------------------------------------------

    def skip(self, what):
        """A group of cases that cannot run here: said at once, and counted at the end."""
        print(f"SKIP: {what}")
        self.skipped.append(what)

    def case(self, name, fn, *args):
        only = os.environ.get("ZV_WINDOW_CASES")  # a part of the names of the cases to run
        if only and only not in name:
            return
        try:
            fn(*args)
            print(f"ok: {name}")
        except Exception as e:  # one case's failure must not hide the others'
            detail = str(e) if isinstance(e, Failed) else traceback.format_exc()
            print(f"FAIL: {name}: {detail}")
            self.failures.append(name)
            self.s.screenshot(os.path.join(self.work, "logs", f"fail-{len(self.failures)}.png"))

    LONG = "a name long enough to push every other column out of the window if nothing shortened it.txt"

    def window_archive(self):
        files = {"a.txt": "alpha\n", "zz-big.txt": "z" * 5000, "notes/day1.txt": "first day\n",
                 "notes/day2.txt": "second day\n", "notes/deep/inner.txt": "inner\n", self.LONG: "l\n"}
        return self.archive(os.path.join(self.work, "browse"), "t.zip", files)

    def test_archive_window(self):
        path = self.window_archive()
        prog = self.start(path)
        try:
            frame = prog.window(Role.FRAME, "t.zip – zorvik")
            self.fits(frame, "the archive window")
            names = {"a.txt", "zz-big.txt", "notes", "day1.txt", "day2.txt", "deep", "inner.txt", self.LONG}
            # Folders as a tree: the folder's entries are under it, not listed flat with their paths.
            top = self.wait_for(lambda: self.rows(frame, names), 10, "the rows")
            by_name = ["notes"] + sorted(["a.txt", self.LONG, "zz-big.txt"])
            check(top == by_name, f"top level by name: {top}, expected {by_name}")
            # Long names are shortened: every column stays inside the window.
            fx, _, fw, _ = self.a11y.extents(frame)
            for header in ("Name", "Size", "Modified"):
                h = self.cell_or_header(frame, header)
                hx, _, hw, _ = self.a11y.extents(h)
                check(hx + hw <= fx + fw, f"the column {header} ends at {hx + hw}, outside the window {fx + fw}")
            self.shot("archive-window")
            # Sorting: by size, largest last, then reversed; folders stay first.
            self.click(self.cell_or_header(frame, "Size"))
            by_size = ["notes", self.LONG, "a.txt", "zz-big.txt"]
            self.wait_for(lambda: self.rows(frame, names) == by_size, 10,
                          f"the rows by size (now {self.rows(frame, names)})")
            self.click(self.cell_or_header(frame, "Size"))
            largest_first = ["notes", "zz-big.txt", "a.txt", self.LONG]
            self.wait_for(lambda: self.rows(frame, names) == largest_first, 10,
                          f"the rows by size, largest first (now {self.rows(frame, names)})")
            self.click(self.cell_or_header(frame, "Name"))
            # Filtering: only what matches, with the folders above it.
            search = self.wait_for(lambda: self.find(frame, Role.TEXT, "Filter by name"), 10, "the filter")
            search.set_text_contents("day")
            self.wait_for(lambda: self.rows(frame, names) == ["notes", "day1.txt", "day2.txt"], 10,
                          f"the filtered rows (now {self.rows(frame, names)})")
            self.shot("archive-filtered")
            search.set_text_contents("")
            self.wait_for(lambda: "a.txt" in self.rows(frame, names), 10, "every row again")
            self.keys(prog, "ctrl+w")
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc} after Ctrl+W")
        finally:
            prog.stop()

    def cell_or_header(self, frame, name):
        return self.wait_for(lambda: self.find(frame, Role.TABLE_COLUMN_HEADER, name), 10, f"the column {name}")

    def test_extract_selection(self, selected, expect, remembered=None):
        if remembered:
            # What the chooser keeps of its last showing, as it keeps it: from a larger screen, say.
            subprocess.run(["gsettings", "set", "org.gtk.Settings.FileChooser", "window-size",
                            "(%d, %d)" % remembered], env=self.env, check=True, timeout=30)
        folder = os.path.join(self.work, "sel-" + (selected or "all"))
        path = self.archive(folder, "t.zip", {"a.txt": "alpha\n", "notes/day1.txt": "first\n", "b.txt": "b\n"})
        prog = self.start(path)
        try:
            frame = prog.window(Role.FRAME, "t.zip – zorvik")
            if selected:
                self.click(self.cell(frame, selected))
                self.wait_for(lambda: self.a11y.selected(self.cell(frame, selected)), 10, "the selection")
            self.press(frame, "Extract…")
            chooser = prog.window(Role.FILE_CHOOSER, "Extract into")
            self.fits(chooser, "the Extract into chooser")
            if selected == "a.txt":
                self.shot("extract-into")
            self.press(chooser, "Extract")  # the chooser opens in the archive's folder
            done = prog.window(Role.ALERT, None)
            self.press(done, "Close")
            self.keys(prog, "Escape")
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc}")
            got = sorted(os.path.relpath(os.path.join(d, f), folder)
                         for d, _, fs in os.walk(folder) for f in fs if f != "t.zip")
            check(got == expect, f"extracted {got}, expected {expect}")
        finally:
            prog.stop()

    def write_default_app(self):
        """A default application for text files that records what it was given, and a copy of it."""
        record = os.path.join(self.work, "opened.txt")
        apps = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps, exist_ok=True)
        script = os.path.join(self.work, "recorder.sh")
        with open(script, "w") as f:
            f.write(f'#!/bin/sh\n{{ echo "$1"; cat "$1"; }} >>"{record}"\n')
        os.chmod(script, 0o755)
        with open(os.path.join(apps, "zv-recorder.desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Recorder\nExec={script} %f\n"
                    "MimeType=text/plain;\n")
        os.makedirs(self.env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\ntext/plain=zv-recorder.desktop\n")
        return record

    def test_double_click(self):
        record = self.write_default_app()
        path = self.archive(os.path.join(self.work, "dbl"), "t.zip",
                            {"notes/day1.txt": "first day\n", "other.txt": "other\n"})
        prog = self.start(path)
        try:
            frame = prog.window(Role.FRAME, "t.zip – zorvik")
            # A folder opens in place; a file opens with its default application.
            self.click(self.cell(frame, "notes"), repeat=2)
            day = self.cell(frame, "day1.txt")
            self.click(day, repeat=2)
            self.wait_for(lambda: os.path.exists(record) and "first day" in open(record).read(), 20,
                          "the default application to be given day1.txt")
            given = open(record).read().splitlines()[0]
            check(given.startswith(self.tmp + "/zorvik-") and given.endswith("/notes/day1.txt"),
                  f"the application was given {given}, not a file in a private folder")
            check(not os.path.exists(os.path.join(self.work, "dbl", "notes")), "it was extracted beside the archive")
            self.keys(prog, "Escape")
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc}")
            check(not os.path.exists(given), "the private folder outlived the window")
        finally:
            prog.stop()

    def test_drag_out(self):
        path = self.archive(os.path.join(self.work, "drag"), "t.zip",
                            {"photo.txt": "a photo\n", "album/one.txt": "one\n", "left.txt": "stays\n"})
        target = os.path.join(self.work, "Dropped")
        os.makedirs(target)
        prog = self.start(path)
        try:
            frame, nemo_frame = self.beside_nemo(prog, target)
            view = self.a11y.view(nemo_frame)
            # Pressed and dragged at once: the press selects the row, as in a file manager.
            vx, vy, vw, vh = self.a11y.extents(view)
            self.drag(self.a11y.center(self.cell(frame, "album")), (vx + vw // 2, vy + vh // 2))
            dropped = os.path.join(target, "album", "one.txt")
            self.wait_for(lambda: os.path.exists(dropped) and open(dropped).read() == "one\n", 30,
                          "album/one.txt in the folder it was dropped on")
            check(sorted(os.listdir(target)) == ["album"], f"the drop made {sorted(os.listdir(target))}")
            self.close_beside_nemo(prog, frame)
        finally:
            self.s.stop_nemo()
            prog.stop()

    def beside_nemo(self, prog, folder):
        """The archive window at the screen's left, Nemo showing `folder` at its right: both frames."""
        frame = prog.window(Role.FRAME, "t.zip – zorvik")
        self.s.xdotool("windowmove", self.x_window(prog), 0, 0)
        self.wait_for(lambda: self.a11y.extents(frame)[0] < 10, 10, "the window to move")
        self.s.start_nemo(folder, geometry="440x560+580+100", needs_module=False)
        return frame, self.s.frame()

    def close_beside_nemo(self, prog, frame):
        """Nemo goes, then the archive window by a click on Close: without a window manager, the keyboard
        focus does not come back from Nemo."""
        self.s.stop_nemo()
        self.press(frame, "Close")
        rc, _, _ = prog.finish()
        check(rc == 0, f"exit status {rc}")

    def drag(self, frm, to):
        """Presses at `frm`, moves in steps as a hand does, and lets go at `to` (screen points)."""
        (ax, ay), (bx, by) = frm, to
        self.s.xdotool("mousemove", ax, ay, "mousedown", "1")
        time.sleep(0.2)
        for i in range(1, 21):
            self.s.xdotool("mousemove", ax + (bx - ax) * i // 20, ay + (by - ay) * i // 20)
            time.sleep(0.03)
        self.s.xdotool("mouseup", "1")

    def listing(self, archive):
        return sorted(subprocess.run(["bsdtar", "-tf", archive], capture_output=True, text=True,
                                     check=True).stdout.split())

    def test_drop_in(self):
        """Files dragged from Nemo onto the archive window are added to the archive, with the question
        about a name that it holds already, and the window shows them."""
        path = self.archive(os.path.join(self.work, "drop"), "t.zip", {"a.txt": "old a\n", "b.txt": "b\n"})
        source = os.path.join(self.work, "Outside")
        os.makedirs(source)
        for name, text in (("a.txt", "new a\n"), ("photo.txt", "a photo\n")):
            with open(os.path.join(source, name), "w") as f:
                f.write(text)
        prog = self.start(path)
        try:
            frame, nemo_frame = self.beside_nemo(prog, source)
            cells = [self.wait_for(lambda n=n: self.a11y.file_cell(nemo_frame, n), 20, f"{n} in Nemo")
                     for n in ("a.txt", "photo.txt")]
            self.s.click(*self.a11y.center(cells[0]))
            self.s.click(*self.a11y.center(cells[1]), modifier="ctrl")
            self.wait_for(lambda: all(self.a11y.selected(self.a11y.file_cell(nemo_frame, n))
                                      for n in ("a.txt", "photo.txt")), 10, "both selected in Nemo")
            view = next(a for a in self.a11y.walk(frame) if a.get_role() == Role.TREE_TABLE)
            vx, vy, vw, vh = self.a11y.extents(view)
            self.drag(self.a11y.center(cells[1]), (vx + vw // 2, vy + vh - 30))
            question = prog.window(Role.ALERT, None)
            check(self.find(question, Role.LABEL, 'A file "a.txt" already exists.'), "the question's text")
            self.shot("drop-in-question")
            self.press(question, "Replace")
            self.wait_for(lambda: self.find(frame, Role.TABLE_CELL, "photo.txt"), 20, "photo.txt in the window")
            check(self.listing(path) == ["a.txt", "b.txt", "photo.txt"], f"the archive holds {self.listing(path)}")
            got = subprocess.run(["bsdtar", "-xOf", path, "a.txt"], capture_output=True, text=True).stdout
            check(got == "new a\n", f"a.txt holds {got!r}")
            self.close_beside_nemo(prog, frame)
        finally:
            self.s.stop_nemo()
            prog.stop()

    def test_delete(self):
        """Selected entries are deleted after the question, and the window shows what is left."""
        folder = os.path.join(self.work, "delete")
        path = self.archive(folder, "t.zip", {"a.txt": "a\n", "notes/day1.txt": "one\n", "keep.txt": "k\n"})
        prog = self.start(path)
        try:
            frame = prog.window(Role.FRAME, "t.zip – zorvik")
            delete = self.wait_for(lambda: self.find(frame, Role.PUSH_BUTTON, "Delete"), 10, "the Delete button")
            sensitive = lambda: delete.get_state_set().contains(self.a11y.Atspi.StateType.SENSITIVE)
            check(not sensitive(), "Delete can be pressed with nothing selected")
            self.click(self.cell(frame, "a.txt"))
            self.s.click(*self.a11y.center(self.cell(frame, "notes")), modifier="ctrl")
            self.wait_for(sensitive, 10, "Delete to be pressable")
            self.press(frame, "Delete")
            question = prog.window(Role.ALERT, None)
            check(self.find(question, Role.LABEL, 'Delete 2 entries from "t.zip"?'), "the question's text")
            self.shot("delete-question")
            self.press(question, "Delete")
            self.wait_for(lambda: self.find(frame, Role.TABLE_CELL, "a.txt") is None, 20, "a.txt to go from the window")
            check(self.find(frame, Role.TABLE_CELL, "keep.txt"), "keep.txt went from the window")
            check(self.listing(path) == ["keep.txt"], f"the archive holds {self.listing(path)}")
            check(os.listdir(folder) == ["t.zip"], f"left beside the archive: {os.listdir(folder)}")
            self.keys(prog, "Escape")
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc}")
        finally:
            prog.stop()

    def test_test_button(self, damaged):
        """Test reads every entry: a whole archive is said to be whole, a damaged one names the entry."""
        folder = os.path.join(self.work, "test-" + ("damaged" if damaged else "whole"))
        os.makedirs(folder)
        for name in ("a.txt", "b.txt"):
            with open(os.path.join(folder, name), "w") as f:
                f.write(f"the entry {name}, long enough to find\n")
        path = os.path.join(folder, "t.zip")
        subprocess.run(["bsdtar", "--options", "zip:compression=store", "-a", "-cf", "t.zip", "a.txt", "b.txt"],
                       cwd=folder, check=True)
        for name in ("a.txt", "b.txt"):
            os.remove(os.path.join(folder, name))
        if damaged:
            data = bytearray(open(path, "rb").read())
            at = data.find(b"the entry b.txt")
            data[at] ^= 0x20
            open(path, "wb").write(bytes(data))
        prog = self.start(path)
        try:
            frame = prog.window(Role.FRAME, "t.zip – zorvik")
            self.press(frame, "Test")
            alert = prog.window(Role.ALERT, None)
            texts = self.labels(alert)
            if damaged:
                check('"t.zip" is damaged.' in texts, f"the result says {texts}")
                check(any('"b.txt"' in t for t in texts) and not any('"a.txt"' in t for t in texts),
                      f"the damaged entry is not named alone: {texts}")
                self.shot("test-damaged")
            else:
                check('No damage was found in "t.zip".' in texts, f"the result says {texts}")
            self.press(alert, "Close")
            self.keys(prog, "Escape")
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc}")
        finally:
            prog.stop()

    def test_two_archives(self):
        one = self.archive(os.path.join(self.work, "two"), "one.zip", {"x.txt": "x"})
        two = self.archive(os.path.join(self.work, "two"), "two.zip", {"y.txt": "y"})
        prog = self.start(one, two)
        try:
            first = prog.window(Role.FRAME, "one.zip – zorvik")
            second = prog.window(Role.FRAME, "two.zip – zorvik")
            fx, fy, _, _ = self.a11y.extents(first)
            sx, sy, _, _ = self.a11y.extents(second)
            check((fx, fy) != (sx, sy), "the second window hides the first")
            self.press(second, "Close")
            self.wait_for(lambda: prog.gone(second), 10, "two.zip's window to close")
            check(prog.p.poll() is None, "the program ended with one window still open")
            self.keys(prog, "Escape", window="^one.zip – zorvik$")
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc}")
        finally:
            prog.stop()

    def test_reading(self):
        # The probe holds a job under the listing's own title until the test has seen its window.
        hold = os.path.join(self.work, "hold")
        os.mkfifo(hold)
        prog = Program(self, [self.probe, "reading", os.path.join(self.work, "slow.zip"), hold])
        try:
            reading = prog.window(Role.FRAME, 'Reading "slow.zip"')
            label = self.wait_for(lambda: self.find(reading, Role.LABEL, 'Reading "slow.zip"'), 10,
                                  "the text saying what it reads")
            check(label is not None, "no text")
            self.shot("reading")
            with open(hold, "w"):
                pass
            rc, _, _ = prog.finish()
            check(rc == 0, f"the probe's exit status {rc}")
        finally:
            prog.stop()
        # A pipe in an archive's place is refused at once, never waited on.
        fifo = os.path.join(self.work, "slow.zip")
        os.mkfifo(fifo)
        prog = self.start(fifo)
        try:
            alert = prog.window(Role.ALERT, None)
            self.shot("error")
            self.press(alert, "Close")
            rc, _, _ = prog.finish()
            check(rc == 1, f"exit status {rc}")
        finally:
            prog.stop()

    def labels(self, window):
        return [a.get_name() or "" for a in self.a11y.walk(window)
                if a.get_role() == Role.LABEL and self.a11y.showing(a)]

    def label_like(self, window, pattern):
        """The text of the first label of `window` that matches `pattern` (a regular expression)."""
        return next((t for t in self.labels(window) if re.search(pattern, t)), None)

    def test_progress(self):
        """The progress window of a long job: the archive, what is done of how much and of how many
        archives, the speed and time left once they settle, Pause that stops the work and Resume."""
        prog = Program(self, [self.probe, "progress", "20"])
        try:
            frame = prog.window(Role.FRAME, "Extracting archives")
            heading = lambda: self.label_like(frame, '^Extracting "photos.zip" — ')
            first = self.wait_for(heading, 10, "the line that names the archive")
            check(re.fullmatch(r'Extracting "photos\.zip" — [0-9.]+\xa0MB of 540\.0\xa0MB, 2 of 5 archives', first),
                  f"the first line says {first!r}")
            check(self.label_like(frame, r"^DCIM/IMG_\d+\.JPG$"), f"no entry named: {self.labels(frame)}")
            speed = self.wait_for(lambda: self.label_like(frame, r"^[0-9.]+\xa0MB per second, about \d+ \w+ left$"),
                                  30, "the speed and the time left")
            check(speed, "no speed")
            self.shot("progress")
            self.press(frame, "Pause")
            self.wait_for(lambda: "Paused" in self.labels(frame), 10, "the window to say Paused")
            self.wait_for(lambda: self.find(frame, Role.PUSH_BUTTON, "Resume"), 10, "the Resume button")
            # The work stands still: what it has done stays, however long the pause.
            held = heading()
            time.sleep(1.0)
            check(heading() == held, f"the work went on while paused: {held!r}, then {heading()!r}")
            self.shot("progress-paused")
            self.press(frame, "Resume")
            self.wait_for(lambda: heading() != held, 10, "the work to go on after Resume")
            self.press(frame, "Cancel")
            rc, out, _ = prog.finish()
            check(rc == 0 and out.startswith("cancelled"), f"the probe said {out!r} (status {rc})")
        finally:
            prog.stop()

    def language_prefix(self):
        """Runs the program with the build's catalogues where it looks for them, in a mount namespace of
        its own; None where that would hide a folder the desktop needs."""
        parent = self.localedir
        while not os.path.isdir(parent):
            parent = os.path.dirname(parent)
        if parent != self.localedir and parent in ("/", "/usr", "/bin", "/lib", "/etc"):
            return None
        return ["unshare", "-m", "--propagation", "private", "sh", "-c",
                'if [ ! -d "$0" ]; then p=$0; while [ ! -d "$p" ]; do p=$(dirname "$p"); done; '
                'mount -t tmpfs zv-standin-locale "$p" && mkdir -p "$0" || exit 1; fi; '
                'mount --bind "$1" "$0" && shift && exec "$@"', self.localedir, self.catalogues]

    def shown_texts(self, window):
        """Every text of `window` that the program wrote: its title, labels, buttons and headings, not the
        names of the entries and files it lists."""
        return [a.get_name() for a in self.a11y.walk(window)
                if a.get_name() and a.get_role() not in (Role.TABLE_CELL, Role.TEXT) and self.a11y.showing(a)]

    def test_language(self, locale, prefix):
        """Under `locale` no window of the stand-in shows an English sentence: the compress dialog, the
        archive window, the replace question with both sides, an error with the library's words, and the
        progress window with its speed, paused, and waiting for an answer."""
        import gettext
        from languages_test import LANGUAGES, english_words
        quotes, apart = LANGUAGES[locale][:2], LANGUAGES[locale][2]
        words = gettext.translation("zorvik-standin", self.catalogues, [locale.split(".")[0]])
        env = {k: v for k, v in self.env.items() if k != "LANGUAGE" and not k.startswith("LC_")}
        env.update(LANG=locale, LC_ALL=locale)
        tag = locale.split(".")[0]
        place = os.path.join(self.work, "language-" + tag)
        os.makedirs(place)
        with open(os.path.join(place, "doc.txt"), "w") as f:
            f.write("doc\n")
        zipped = self.archive(os.path.join(place, "zips"), "t.zip", {"a.txt": "alpha\n", "notes/day1.txt": "1\n"})
        taken = os.path.join(place, "taken")
        os.makedirs(taken)
        with open(os.path.join(taken, "a.txt"), "w") as f:
            f.write("there before\n")
        garbage = os.path.join(place, "notes.zip")
        with open(garbage, "wb") as f:
            f.write(b"this is no archive at all\n" * 10)

        seen = []

        def read(what, window):
            texts = self.shown_texts(window)
            seen.append((what, texts))
            left = english_words("\n".join(texts), quotes, apart)
            left += english_words("\n".join(texts), quotes, apart, lambda w: w.lower() in WINDOW_ENGLISH)
            check(not left, f"{locale}, {what}: English words {left} in {texts}")
            return texts

        def program(what, args, role, shot=None):
            prog = self.start(*args, prefix=prefix, env=env)
            try:
                window = prog.window(role, None)
                self.wait_for(lambda: self.shown_texts(window), 10, f"the texts of the {what}")
                read(what, window)
                if shot:
                    self.shot(f"{tag}-{shot}")
            finally:
                prog.stop()

        program("compress dialog", [f"--default-dir={place}", "--add", os.path.join(place, "doc.txt")], Role.DIALOG)
        program("archive window", [zipped], Role.FRAME)
        program("replace question", [zipped, f"--extract-to={taken}"], Role.ALERT, "conflict")
        program("error", [garbage, f"--extract-to={os.path.join(place, 'out')}"], Role.ALERT)

        # The progress window once its speed shows (a third line with figures, beside the heading
        # and the entry), then paused.
        prog = Program(self, [*prefix, self.probe, "progress", "20"], env=env)
        try:
            frame = prog.window(Role.FRAME, None)
            self.wait_for(lambda: len([t for t in self.labels(frame) if re.search(r"\d", t)]) >= 3, 30,
                          "the speed line")
            read("progress window", frame)
            self.shot(f"{tag}-progress")
            self.press(frame, words.pgettext("job", "_Pause").replace("_", ""))
            status = words.gettext("Paused")
            self.wait_for(lambda: status in self.labels(frame), 10, "the window to say that it is paused")
            read("paused progress window", frame)
        finally:
            prog.stop()
        go = os.path.join(place, "go")
        os.mkfifo(go)
        prog = Program(self, [*prefix, self.probe, "ask", "conflict", go], env=env)
        try:
            frame = prog.window(Role.FRAME, None)
            with open(go, "w"):
                pass
            question = prog.window(Role.ALERT, None)
            waiting = words.gettext("Waiting for your answer…")
            self.wait_for(lambda: waiting in self.labels(frame), 10, "the progress window to say that it waits")
            read("progress window waiting for an answer", frame)
            read("replace question of a job", question)
        finally:
            prog.stop()

    def x_property(self, wid, name):
        r = subprocess.run(["xprop", "-id", str(wid), name], env=self.s.env, capture_output=True, text=True,
                           timeout=10)
        return r.stdout.strip()

    def on_top_of(self, question, progress, what):
        """`question` is transient for, and modal to, `progress` (X window ids)."""
        transient = self.x_property(question, "WM_TRANSIENT_FOR")
        m = re.search(r"window id # (0x[0-9a-f]+)", transient)
        check(m and int(m.group(1), 16) == int(progress),
              f"{what} belongs to {transient!r}, not to the progress window {int(progress):#x}")
        check("_NET_WM_STATE_MODAL" in self.x_property(question, "_NET_WM_STATE"), f"{what} is not modal")

    def test_question_on_progress(self, kind):
        """A question of a job whose progress window shows is on top of that window, which says that
        it waits for the answer and keeps its bar where it was."""
        go = os.path.join(self.work, f"go-{kind}")
        os.mkfifo(go)
        prog = Program(self, [self.probe, "ask", kind, go])
        try:
            frame = prog.window(Role.FRAME, 'Extracting "photos.zip"')
            bar = self.wait_for(lambda: next((a for a in self.a11y.walk(frame) if a.get_role() == Role.PROGRESS_BAR),
                                             None), 10, "the bar")
            before = Atspi.Value.get_current_value(bar)
            progress_id = self.x_window(prog, '^Extracting "photos.zip"$')
            with open(go, "w"):
                pass
            role, title = {"conflict": (Role.ALERT, None), "password": (Role.DIALOG, "Password"),
                           "folder": (Role.FILE_CHOOSER, "Choose another folder")}[kind]
            question = prog.window(role, title)
            name = {"conflict": "^Name already taken$", "password": "^Password$",
                    "folder": "^Choose another folder$"}[kind]
            self.on_top_of(self.x_window(prog, name), progress_id, f"the {kind} question")
            self.wait_for(lambda: "Waiting for your answer…" in self.labels(frame), 10,
                          "the progress window to say that it waits")
            check(Atspi.Value.get_current_value(bar) == before, "the bar moved while the question was open")
            self.shot(f"question-on-progress-{kind}")
            self.press(question, {"conflict": "Keep both", "password": "Cancel", "folder": "Cancel"}[kind])
            rc, out, _ = prog.finish()
            expect = {"conflict": "keep_both one", "password": "(none)", "folder": "none"}[kind]
            check(rc == 0 and out.strip() == expect, f"answered {out.strip()!r} (status {rc}), expected {expect!r}")
        finally:
            prog.stop()

    def test_question_first(self):
        """A question that comes before the progress window has shown takes its place: the progress
        window waits for the answer, then shows."""
        hold = os.path.join(self.work, "hold-first")
        os.mkfifo(hold)
        prog = Program(self, [self.probe, "ask-first", "conflict", hold])
        try:
            question = prog.window(Role.ALERT, None)
            # Twice the time after which a progress window shows.
            time.sleep(1.0)
            shown = [w.get_name() for w in prog.windows() if w.get_role() == Role.FRAME]
            check(shown == [], f"a progress window showed beside the open question: {shown}")
            self.press(question, "Skip")
            prog.window(Role.FRAME, 'Extracting "photos.zip"')
            with open(hold, "w"):
                pass
            rc, out, _ = prog.finish()
            check(rc == 0 and out.strip() == "skip one", f"answered {out.strip()!r} (status {rc})")
        finally:
            prog.stop()

    def test_conflict(self, answer, for_all, expect):
        # The one there and the new one, told apart by their sizes and dates (in the test's UTC).
        taken = os.path.join(self.work, "taken.txt")
        new = os.path.join(self.work, "new", "taken.txt")
        os.makedirs(os.path.dirname(new), exist_ok=True)
        for path, text, when in ((taken, "older", 1714557600), (new, "the new one", 1717327800)):
            with open(path, "w") as f:
                f.write(text)
            os.utime(path, (when, when))
        prog = Program(self, [self.probe, "conflict", taken, "file", new])
        try:
            dialog = prog.window(Role.ALERT, None)
            self.fits(dialog, "the conflict question")
            check(self.find(dialog, Role.LABEL, 'A file "taken.txt" already exists.'), "the question's text")
            for side, shown in (("Existing one:", "5 bytes, modified 2024-05-01 10:00"),
                                ("New one:", "11 bytes, modified 2024-06-02 11:30")):
                check(self.find(dialog, Role.LABEL, side) and self.find(dialog, Role.LABEL, shown),
                      f"the question does not show {side} {shown}: {self.labels(dialog)}")
            if for_all:
                box = self.wait_for(lambda: self.find(dialog, Role.CHECK_BOX, "Do this for all"), 10, "the check box")
                box.do_action(0)
            if answer == "close":
                self.keys(prog, "Escape", window="^Name already taken$")
            else:
                if answer == "Keep both" and not for_all:
                    self.shot("conflict")
                self.press(dialog, answer)
            rc, out, _ = prog.finish()
            check(rc == 0 and out.strip() == expect, f"answered {out.strip()!r} (status {rc}), expected {expect!r}")
        finally:
            prog.stop()

    def readonly_prefix(self, folder):
        """Runs the program with `folder` mounted read-only in a mount namespace of its own."""
        return ["unshare", "-m", "--propagation", "private", "sh", "-c",
                'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"', folder]

    def test_read_only(self, how):
        ro = os.path.join(self.work, "ro-" + how)
        os.makedirs(ro)
        src = os.path.join(self.work, "in-" + how)
        os.makedirs(src)
        with open(os.path.join(src, "doc.txt"), "w") as f:
            f.write("doc\n")
        zipped = self.archive(os.path.join(self.work, "zips-" + how), "pack.zip", {"doc.txt": "doc\n"})
        args = {"add-to": [os.path.join(src, "doc.txt"), "--add-to", os.path.join(ro, "doc.zip")],
                "add": [f"--default-dir={ro}", "--add", os.path.join(src, "doc.txt")],
                "extract": [zipped, f"--extract-to={ro}/out"]}[how]
        made = {"add-to": "doc.zip", "add": "doc.txt.zip", "extract": "doc.txt"}[how]
        for leftover in glob.glob(os.path.join(self.home, "*")):
            shutil.rmtree(leftover) if os.path.isdir(leftover) else os.remove(leftover)
        prog = self.start(*args, prefix=self.readonly_prefix(ro))
        try:
            if how == "add":
                self.press(prog.window(Role.DIALOG, "Compress"), "Create")
            chooser = prog.window(Role.FILE_CHOOSER, "Choose another folder")
            self.fits(chooser, "the folder chooser")
            check(any("Read-only file system" in (a.get_name() or "") for a in self.a11y.walk(chooser)
                      if a.get_role() == Role.LABEL), "the chooser does not say why")
            if how == "add-to":
                self.shot("choose-other-folder")
            self.press(chooser, "Use this folder")  # it opens in the home folder
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc}")
            check(os.path.exists(os.path.join(self.home, made)), f"{made} is not in the folder picked")
            check(os.listdir(ro) == [], f"the read-only folder got {os.listdir(ro)}")
        finally:
            prog.stop()

    def test_cancelled_folder_choice(self):
        ro = os.path.join(self.work, "ro-cancel")
        os.makedirs(ro)
        src = os.path.join(self.work, "doc-cancel.txt")
        with open(src, "w") as f:
            f.write("doc\n")
        prog = self.start(src, "--add-to", os.path.join(ro, "doc.zip"), prefix=self.readonly_prefix(ro))
        try:
            self.press(prog.window(Role.FILE_CHOOSER, "Choose another folder"), "Cancel")
            rc, _, err = prog.finish()
            check(rc == 1, f"exit status {rc} after Cancel")
            check("doc.zip" in err, f"nothing said on standard error: {err!r}")
        finally:
            prog.stop()

    def test_compress_dialog(self):
        src = os.path.join(self.work, "pack")
        os.makedirs(src)
        with open(os.path.join(src, "f.txt"), "w") as f:
            f.write("f\n")
        prog = self.start(f"--default-dir={self.work}", "--add", src)
        try:
            dialog = prog.window(Role.DIALOG, "Compress")
            self.fits(dialog, "the compress dialog")
            self.shot("compress")
            # The folder field's "Other…" opens a chooser, which must fit the screen too.
            combo = next(a for a in self.a11y.walk(dialog) if a.get_role() == Role.COMBO_BOX
                         and any(m.get_name() == "Other…" for m in self.a11y.walk(a)))
            self.click(combo)
            other = self.wait_for(lambda: self.find(combo, Role.MENU_ITEM, "Other…"), 10, "the folder list")
            self.click(other)
            chooser = prog.window(Role.FILE_CHOOSER, "Folder")
            self.fits(chooser, "the compress dialog's folder chooser")
            self.press(chooser, "Cancel")
            self.wait_for(lambda: prog.gone(chooser), 10, "the folder chooser to close")
            self.press(dialog, "Cancel")
            rc, _, _ = prog.finish()
            check(rc == 1, f"exit status {rc} after Cancel")
        finally:
            prog.stop()

    def pick(self, dialog, choice):
        """Picks `choice` in the dialog's combo box that offers it."""
        combo = next(a for a in self.a11y.walk(dialog) if a.get_role() == Role.COMBO_BOX
                     and any(m.get_name() == choice for m in self.a11y.walk(a)))
        self.click(combo)
        self.click(self.wait_for(lambda: self.find(combo, Role.MENU_ITEM, choice), 10, f"{choice} in its list"))
        self.wait_for(lambda: combo.get_name() == choice, 10, f"{choice} to be chosen")

    def combo_names(self, dialog):
        return [a.get_name() for a in self.a11y.walk(dialog) if a.get_role() == Role.COMBO_BOX]

    def test_compress_memory(self):
        """The compress dialog opens with the last format, level and folder; a damaged file of kept
        choices is left aside with a line on standard error."""
        first_dir = tempfile.mkdtemp(prefix="first-", dir=self.work)
        second_dir = tempfile.mkdtemp(prefix="second-", dir=self.work)
        for folder in (first_dir, second_dir):
            with open(os.path.join(folder, "doc.txt"), "w") as f:
                f.write("doc\n")
        prog = self.start(f"--default-dir={first_dir}", "--add", os.path.join(first_dir, "doc.txt"))
        try:
            dialog = prog.window(Role.DIALOG, "Compress")
            self.pick(dialog, ".7z")
            self.pick(dialog, "Smallest")
            self.press(dialog, "Create")
            rc, _, _ = prog.finish()
            check(rc == 0 and os.path.exists(os.path.join(first_dir, "doc.txt.7z")), f"exit status {rc}")
        finally:
            prog.stop()
        # Files of another folder: the format, the level and the folder are the last ones.
        prog = self.start(f"--default-dir={second_dir}", "--add", os.path.join(second_dir, "doc.txt"),
                          keep_choices=True)
        try:
            dialog = prog.window(Role.DIALOG, "Compress")
            names = self.wait_for(lambda: (lambda n: n if ".7z" in n and "Smallest" in n else None)(
                self.combo_names(dialog)), 10, "the last format and level")
            check(os.path.basename(first_dir) in names, f"the folder is not the last one: {names}")
            self.shot("compress-remembered")
            self.press(dialog, "Create")
            # The last folder holds the first archive of that name already.
            self.press(prog.window(Role.ALERT, None), "Keep both")
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc}")
            check(sorted(os.listdir(first_dir)) == ["doc.txt", "doc.txt (2).7z", "doc.txt.7z"],
                  f"the first folder holds {sorted(os.listdir(first_dir))}")
        finally:
            prog.stop()
        with open(self.choices_file(), "wb") as f:
            f.write(b"[compress\nformat=\xff\x00")
        prog = self.start(f"--default-dir={second_dir}", "--add", os.path.join(second_dir, "doc.txt"),
                          keep_choices=True)
        try:
            dialog = prog.window(Role.DIALOG, "Compress")
            names = self.wait_for(lambda: (lambda n: n if ".zip" in n and "Normal" in n else None)(
                self.combo_names(dialog)), 10, "the usual format and level")
            check(os.path.basename(second_dir) in names, f"the folder is not the files' own: {names}")
            self.press(dialog, "Cancel")
            rc, _, err = prog.finish()
            check(self.choices_file() in err and "left aside" in err, f"nothing said about the damaged file: {err!r}")
        finally:
            prog.stop()

    def test_compress_volumes(self):
        """Split into volumes: a set of files of the size chosen, which 7-Zip reads as one archive."""
        folder = tempfile.mkdtemp(prefix="volumes-", dir=self.work)
        src = os.path.join(self.work, "big-volumes.bin")
        with open(src, "wb") as f:
            f.write(os.urandom(2_500_000))
        prog = self.start(f"--default-dir={folder}", "--add", src)
        try:
            dialog = prog.window(Role.DIALOG, "Compress")
            self.pick(dialog, ".7z")
            split = self.wait_for(lambda: self.find(dialog, Role.CHECK_BOX, "Split into volumes of"), 10, "Split")
            split.do_action(0)
            size = self.wait_for(lambda: next((a for a in self.a11y.walk(dialog) if a.get_role() == Role.SPIN_BUTTON),
                                              None), 10, "the volume size")
            Atspi.Value.set_current_value(size, 1)
            self.shot("compress-volumes")
            self.press(dialog, "Create")
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc}")
            got = sorted(os.listdir(folder))
            check(got == ["big-volumes.bin.7z.001", "big-volumes.bin.7z.002", "big-volumes.bin.7z.003"],
                  f"the folder holds {got}")
            check(os.path.getsize(os.path.join(folder, got[0])) == 1_000_000, "the first volume is not 1 MB")
            tested = subprocess.run([seven_zip(), "t", os.path.join(folder, got[0])], capture_output=True, text=True)
            check(tested.returncode == 0, f"7-Zip does not read the set: {tested.stdout}{tested.stderr}")
        finally:
            prog.stop()

    def test_compress_over_existing(self, answer, expect_rc, expect):
        """The compress dialog names an archive that exists: `expect` maps each archive left in the folder
        to the entries it holds."""
        folder = tempfile.mkdtemp(prefix="over-", dir=self.work)
        old = os.path.join(folder, "old.txt")
        with open(old, "w") as f:
            f.write("old\n")
        subprocess.run(["bsdtar", "-a", "-cf", "doc.txt.zip", "old.txt"], cwd=folder, check=True)
        os.remove(old)
        src = os.path.join(self.work, "new-" + answer.replace(" ", "-"))
        os.makedirs(src)
        with open(os.path.join(src, "doc.txt"), "w") as f:
            f.write("new\n")
        prog = self.start(f"--default-dir={folder}", "--add", os.path.join(src, "doc.txt"))
        try:
            self.press(prog.window(Role.DIALOG, "Compress"), "Create")
            question = prog.window(Role.ALERT, None)
            check(self.find(question, Role.LABEL, 'A file "doc.txt.zip" already exists.'), "the question's text")
            self.press(question, answer)
            rc, _, _ = prog.finish()
            check(rc == expect_rc, f"exit status {rc}, expected {expect_rc}")
            got = {}
            for name in sorted(os.listdir(folder)):
                listing = subprocess.run(["bsdtar", "-tf", os.path.join(folder, name)], capture_output=True,
                                         text=True, check=True).stdout.split()
                got[name] = listing
            check(got == expect, f"the folder holds {got}, expected {expect}")
        finally:
            prog.stop()

    def test_compress_password(self, extension, takes, cipher=None, typo=False):
        """The compress dialog's password fields take a password for a zip, typed twice, which then
        protects its entries (in AES-256, or in ZipCrypto when chosen, with a plain warning), and are
        greyed out for a format that cannot carry one."""
        folder = tempfile.mkdtemp(prefix="pw-", dir=self.work)
        src = os.path.join(self.work, "secret" + extension + (cipher or "") + ("-typo" if typo else ""))
        os.makedirs(src)
        with open(os.path.join(src, "s.txt"), "w") as f:
            f.write("secret\n")
        prog = self.start(f"--default-dir={folder}", "--add", os.path.join(src, "s.txt"))
        try:
            dialog = prog.window(Role.DIALOG, "Compress")
            self.choose(dialog, extension)
            fields = self.wait_for(lambda: [a for a in self.a11y.walk(dialog)
                                            if a.get_role() == Role.PASSWORD_TEXT] or None, 10,
                                   "the password fields")
            check(len(fields) == 2, f"{len(fields)} password fields, expected the password and its repetition")
            sensitive = lambda: all(f.get_state_set().contains(self.a11y.Atspi.StateType.SENSITIVE) for f in fields)
            self.wait_for(lambda: sensitive() == takes, 10, f"the password fields {'open' if takes else 'greyed out'}")
            warning = "ZipCrypto is weak: anyone who has the archive can break it with freely available tools. " \
                      "Use it only where AES-256 cannot be opened."
            if cipher:
                check(self.find(dialog, Role.LABEL, warning) is None, "the warning shows for AES-256")
                self.choose(dialog, cipher)
                self.wait_for(lambda: self.find(dialog, Role.LABEL, warning), 10, "the warning about ZipCrypto")
                self.shot("compress-zipcrypto")
            if takes:
                fields[0].set_text_contents("pw123")
                fields[1].set_text_contents("pw124" if typo else "pw123")
            self.press(dialog, "Create")
            if typo:
                alert = prog.window(Role.ALERT, None)
                check(self.find(alert, Role.LABEL, "The two passwords are not the same."), "the typo is not shown")
                self.press(alert, "Close")
                check(not os.listdir(folder), "an archive was made with a mistyped password")
                fields[1].set_text_contents("pw123")
                self.press(dialog, "Create")
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc}")
            archive = os.path.join(folder, "s.txt" + extension)
            right = subprocess.run(["bsdtar", "--passphrase", "pw123", "-xOf", archive], capture_output=True)
            check(right.stdout == b"secret\n", f"the entry read back as {right.stdout!r}")
            if takes:
                wrong = subprocess.run(["bsdtar", "--passphrase", "nope", "-xOf", archive], capture_output=True)
                check(wrong.stdout != b"secret\n", "the entry was readable without its password")
            if cipher:
                # Info-ZIP's unzip reads ZipCrypto, as Windows does, and no AES.
                old = subprocess.run(["unzip", "-P", "pw123", "-p", archive], capture_output=True)
                check(old.stdout == b"secret\n", f"unzip read {old.stdout!r}: {old.stderr!r}")
        finally:
            prog.stop()

    def choose(self, dialog, item):
        """Picks `item` in the combo box of `dialog` that offers it."""
        combo = self.wait_for(lambda: next((a for a in self.a11y.walk(dialog) if a.get_role() == Role.COMBO_BOX
                                            and any(m.get_name() == item for m in self.a11y.walk(a))), None), 10,
                              f"a list that offers {item}")
        self.click(combo)
        # Activated, not clicked: a long list opens with the current item over the box and the others
        # above and below it, where the pointer may not reach them yet.
        self.wait_for(lambda: self.find(combo, Role.MENU_ITEM, item), 10, f"{item} in the list").do_action(0)

    def test_password_7z(self, headers):
        """A 7z archive that only 7-Zip decodes asks for its password in the same window as a zip,
        again after a wrong one."""
        folder = tempfile.mkdtemp(prefix="pw7-", dir=self.work)
        with open(os.path.join(folder, "s.txt"), "w") as f:
            f.write("secret\n")
        subprocess.run([seven_zip(), "a", "-bso0", "-pRight", *(["-mhe=on"] if headers else []), "s.7z", "s.txt"],
                       cwd=folder, check=True)
        os.remove(os.path.join(folder, "s.txt"))
        prog = self.start(os.path.join(folder, "s.7z"), f"--extract-to={folder}/out")
        try:
            for attempt, (password, again) in enumerate((("Wrong", False), ("Right", True))):
                dialog = prog.window(Role.DIALOG, "Password")
                said = [a.get_name() for a in self.a11y.walk(dialog) if a.get_role() == Role.LABEL]
                check(any("That password is not right." in (n or "") for n in said) == again,
                      f"attempt {attempt + 1}: the dialog says {said}")
                field = self.wait_for(lambda: next((a for a in self.a11y.walk(dialog)
                                                    if a.get_role() == Role.PASSWORD_TEXT), None), 10,
                                      "the password field")
                field.set_text_contents(password)
                # Activated, not clicked: the next dialog opens in the same place, and a click could
                # land on a dialog still being placed.
                self.wait_for(lambda: self.find(dialog, Role.PUSH_BUTTON, "OK"), 10, "the OK button").do_action(0)
                self.wait_for(lambda: prog.gone(dialog), 20, f"the password dialog to close (attempt {attempt + 1})")
            rc, _, err = prog.finish()
            check(rc == 0, f"exit status {rc}: {err}")
            got = open(os.path.join(folder, "out", "s.txt")).read()
            check(got == "secret\n", f"extracted {got!r}")
        finally:
            prog.stop()

    def test_received(self, make, pick, asked):
        """What arrives by mail, opened in the archive window and extracted from there: a set of
        volumes, picked at any of its volumes, and a 7z whose password the window asks for (`asked`:
        to list its names, or to extract its content)."""
        folder = tempfile.mkdtemp(prefix="recv-", dir=self.work)
        src = os.path.join(folder, "src")
        os.makedirs(os.path.join(src, "docs"))
        # Bytes no compressor shrinks, so that the set has several volumes.
        files = {"big.bin": os.urandom(200000), "docs/report.txt": b"q1\n"}
        for name, data in files.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        subprocess.run([seven_zip() if word == "7zz" else word for word in make], cwd=src, check=True,
                       capture_output=True)
        shutil.rmtree(src)
        made = sorted(os.listdir(folder))
        check(pick == "x.7z" or len(made) > 1, f"no set of volumes was made: {made}")
        prog = self.start(os.path.join(folder, pick))
        try:
            if asked == "names":
                self.give_password(prog, "Right")
            frame = prog.window(Role.FRAME, None)
            self.cell(frame, "big.bin")
            self.press(frame, "Extract…")
            self.press(prog.window(Role.FILE_CHOOSER, "Extract into"), "Extract")
            if asked == "content":
                self.give_password(prog, "Right")
            self.press(prog.window(Role.ALERT, None), "Close")
            self.keys(prog, "Escape")
            rc, _, err = prog.finish()
            check(rc == 0, f"exit status {rc}: {err}")
            got = {os.path.relpath(os.path.join(d, f), folder): open(os.path.join(d, f), "rb").read()
                   for d, _, fs in os.walk(folder) for f in fs if f not in made}
            check(got == files, f"extracted {sorted(got)} from {made}")
        finally:
            prog.stop()

    def give_password(self, prog, password):
        dialog = prog.window(Role.DIALOG, "Password")
        field = self.wait_for(lambda: next((a for a in self.a11y.walk(dialog) if a.get_role() == Role.PASSWORD_TEXT),
                                           None), 10, "the password field")
        field.set_text_contents(password)
        self.wait_for(lambda: self.find(dialog, Role.PUSH_BUTTON, "OK"), 10, "the OK button").do_action(0)
        self.wait_for(lambda: prog.gone(dialog), 20, "the password dialog to close")

    def test_name_encoding(self):
        """A zip from a Chinese Windows: the archive window says which code page its names were read in,
        another one can be picked, and the listing and the extraction use it."""
        folder = tempfile.mkdtemp(prefix="gbk-", dir=self.work)
        path = os.path.join(folder, "report.zip")
        write_raw_zip(path, [("季度报告.txt".encode("gbk"), b"q1\n")])
        prog = self.start(path)
        try:
            frame = prog.window(Role.FRAME, "report.zip – zorvik")
            cp437 = "╝╛╢╚▒¿╕µ.txt"
            self.cell(frame, cp437)  # the session's language is not Chinese: CP437
            check(self.find(frame, Role.LABEL, "Names in:"), "the window does not say which code page it used")
            self.choose(frame, "GB18030 — 简体中文")
            self.cell(frame, "季度报告.txt")
            check(self.find(frame, Role.TABLE_CELL, cp437) is None, "the old names stayed")
            self.shot("names-in")
            self.press(frame, "Extract…")
            self.press(prog.window(Role.FILE_CHOOSER, "Extract into"), "Extract")
            self.press(prog.window(Role.ALERT, None), "Close")
            self.keys(prog, "Escape")
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc}")
            check(sorted(os.listdir(folder)) == ["report.zip", "季度报告.txt"], f"extracted {os.listdir(folder)}")
        finally:
            prog.stop()

    def test_password(self):
        folder = os.path.join(self.work, "pw")
        os.makedirs(folder)
        with open(os.path.join(folder, "s.txt"), "w") as f:
            f.write("secret\n")
        subprocess.run(["bsdtar", "--options", "zip:encryption=zipcrypt", "--passphrase", "pw123", "-a", "-cf",
                        "s.zip", "s.txt"], cwd=folder, check=True)
        prog = self.start(os.path.join(folder, "s.zip"), f"--extract-to={folder}/out")
        try:
            dialog = prog.window(Role.DIALOG, "Password")
            self.fits(dialog, "the password dialog")
            self.shot("password")
            self.press(dialog, "Cancel")
            self.press(prog.window(Role.ALERT, None), "Close")
            rc, _, _ = prog.finish()
            check(rc == 1, f"exit status {rc} without the password")
        finally:
            prog.stop()

    def test_notification(self):
        record = os.path.join(self.work, "desktop.jsonl")
        fake = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_desktop.py"), record], env=self.s.env)
        try:
            self.wait_for(lambda: os.path.exists(record) and open(record).read().count("ready") == 2, 20,
                          "the fake notification server")
            prog = Program(self, [self.probe, "notify", '"photos.zip" is ready.', self.work])
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc}")
            calls = [json.loads(line) for line in open(record) if '"method"' in line]
            notify = [c for c in calls if c["method"] == "Notify"]
            check(len(notify) == 1 and notify[0]["args"][3] == '"photos.zip" is ready.',
                  f"the notifications: {notify}")
            check(notify[0]["args"][5][:1] == ["open-folder"], f"no action to open the folder: {notify}")
            shown = [c for c in calls if c["method"] == "ShowFolders"]
            check(len(shown) == 1 and shown[0]["args"][0] == ["file://" + self.work],
                  f"the file manager was asked: {shown}")
        finally:
            fake.terminate()
            fake.wait()

    def run(self):
        self.case("archive window: tree, columns inside the window, sort, filter, Ctrl+W", self.test_archive_window)
        for selected, expect, remembered in ((None, ["a.txt", "b.txt", "notes/day1.txt"], None),
                                             ("a.txt", ["a.txt"], None),
                                             ("notes", ["notes/day1.txt"], (1600, 1200))):
            also = f", the chooser remembering {remembered[0]}x{remembered[1]}" if remembered else ""
            self.case(f"Extract… with {selected or 'nothing'} selected{also}", self.test_extract_selection, selected,
                      expect, remembered)
        self.case("double-click opens an entry with its default application", self.test_double_click)
        self.case("dragging a folder out into Nemo extracts it there", self.test_drag_out)
        self.case("files dropped from Nemo are added to the archive", self.test_drop_in)
        self.case("the selected entries are deleted", self.test_delete)
        for damaged in (False, True):
            self.case(f"Test on a {'damaged' if damaged else 'whole'} archive", self.test_test_button, damaged)
        self.case("two archives, two windows", self.test_two_archives)
        self.case("the Reading window says what it reads", self.test_reading)
        self.case("progress: archive, amounts, speed and time left, Pause and Resume", self.test_progress)
        for kind in ("conflict", "password", "folder"):
            self.case(f"the {kind} question is on top of its job's progress window", self.test_question_on_progress,
                      kind)
        self.case("a question before the progress window takes its place", self.test_question_first)
        for answer, for_all, expect in (("Replace", False, "replace one"), ("Keep both", False, "keep_both one"),
                                        ("Skip", True, "skip all"), ("Replace", True, "replace all"),
                                        ("close", False, "skip one")):
            self.case(f"conflict question: {answer}{' for all' if for_all else ''}", self.test_conflict, answer,
                      for_all, expect)
        if subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0:
            for how in ("add-to", "add", "extract"):
                self.case(f"read-only folder, {how}: another folder is picked", self.test_read_only, how)
            self.case("read-only folder: Cancel in the chooser makes nothing", self.test_cancelled_folder_choice)
        else:
            self.skip("the read-only cases (no mount namespaces here)")
        self.case("the compress dialog", self.test_compress_dialog)
        for answer, rc, expect in (("Replace", 0, {"doc.txt.zip": ["doc.txt"]}),
                                   ("Keep both", 0, {"doc.txt (2).zip": ["doc.txt"], "doc.txt.zip": ["old.txt"]}),
                                   ("Skip", 1, {"doc.txt.zip": ["old.txt"]})):
            self.case(f"the compress dialog over an existing archive: {answer}", self.test_compress_over_existing,
                      answer, rc, expect)
        for extension, takes in ((".zip", True), (".7z", False)):
            self.case(f"the compress dialog's password fields, {extension}", self.test_compress_password, extension,
                      takes)
        self.case("the compress dialog's password typed wrong the second time", self.test_compress_password, ".zip",
                  True, None, True)
        self.case("the compress dialog's ZipCrypto, with its warning", self.test_compress_password, ".zip", True,
                  "ZipCrypto, for Windows' built-in zip support")
        self.case("the compress dialog opens with the last choices", self.test_compress_memory)
        if seven_zip():
            self.case("the compress dialog splits a .7z into volumes", self.test_compress_volumes)
        else:
            self.skip("the volumes case (7zz is not installed)")
        self.case("the password dialog", self.test_password)
        if seven_zip():
            for headers in (False, True):
                self.case(f"the password of a 7z{' with encrypted names' if headers else ''}, wrong then right",
                          self.test_password_7z, headers)
        else:
            self.skip("the 7z password cases (7zz is not installed)")
        self.case("the archive window's code page for names that are not UTF-8", self.test_name_encoding)
        received = [("a zip spanned by zip -s, picked at its last file", ["zip", "-qr", "-s", "64k", "../x.zip", "."],
                     "x.zip", None)]
        if seven_zip():
            received += [("7-Zip's volumes of a 7z, picked at the second", ["7zz", "a", "-bso0", "-v64k", "../x.7z", "."],
                          "x.7z.002", None),
                         ("7-Zip's volumes of a zip, picked at the first",
                          ["7zz", "a", "-bso0", "-tzip", "-v64k", "../x.zip", "."], "x.zip.001", None),
                         ("a 7z with encrypted content", ["7zz", "a", "-bso0", "-pRight", "../x.7z", "."], "x.7z",
                          "content"),
                         ("a 7z with encrypted names, in volumes",
                          ["7zz", "a", "-bso0", "-pRight", "-mhe=on", "-v64k", "../x.7z", "."], "x.7z.001", "names")]
        else:
            self.skip("the archive window's 7z cases (7zz is not installed)")
        for what, make, pick, asked in received:
            self.case(f"the archive window extracts {what}", self.test_received, make, pick, asked)
        self.case("a finished job's notification opens its folder", self.test_notification)
        prefix = self.language_prefix() if self.catalogues else None
        if prefix and subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0:
            available = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
            for locale in ("de_DE.UTF-8", "zh_CN.UTF-8"):
                if locale.lower().replace("utf-8", "utf8") in available:
                    self.case(f"no English in the windows under {locale}", self.test_language, locale, prefix)
                else:
                    print(f"FAIL: the locale {locale} is not generated (tools/install-deps.sh generates it)")
                    self.failures.append(locale)
        else:
            self.skip("the windows in other languages (no catalogues given, or no mount namespaces)")
        return self.failures


def main():
    if len(sys.argv) not in (3, 5):
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool", "xprop", "bsdtar", "dbus-daemon", "nemo"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed")
            return SKIP
    if NO_BINDINGS is not None:
        print(f"SKIP: no AT-SPI bindings ({NO_BINDINGS})")
        return SKIP
    work = tempfile.mkdtemp(prefix="zv-windows-")
    t = None
    try:
        t = Test(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), work, *sys.argv[3:])
        failures = t.run()
    finally:
        if t is not None:
            t.s.close()
    if failures:
        print(f"{len(failures)} window case(s) failed; logs and screenshots in {work}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    if t.skipped:
        # Meson counts this status as a skip: a group that did not run must not pass for one that did.
        print(f"SKIP: every case that ran passed, but not all ran: {'; '.join(t.skipped)}")
        return SKIP
    print("all window cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
