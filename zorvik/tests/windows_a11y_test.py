"""The stand-in's windows on a private desktop, read and driven through AT-SPI with the accessibility bus
running and G_DEBUG=fatal-criticals, so that any GLib, Gtk or Atk critical ends the program and fails
its case: the archive window (tree, sort, filter, extracting the selection, double-click, drag-out
into Nemo, Escape and Ctrl+W, one window per archive, the code page of names that are not UTF-8), the
"Reading" window, the password window (zip, and 7z through 7-Zip), the compress dialog's passwords, the name-conflict
question with each answer, the folder chooser for a folder that cannot be written, and the
notification of a finished job.

Usage: /usr/bin/python3 windows_a11y_test.py ZORVIK UI_PROBE
With ZV_SCREENSHOTS=DIR, a picture of every window is saved there as zorvik-NAME.png.
"""

import glob
import json
import os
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

    def __init__(self, t, argv, prefix=()):
        self.t = t
        self.out = open(os.path.join(t.work, "out.txt"), "w+")
        self.err = open(os.path.join(t.work, "err.txt"), "w+")
        self.p = subprocess.Popen(list(prefix) + list(argv), env=t.env, stdout=self.out, stderr=self.err,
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
    def __init__(self, zorvik, probe, work):
        from session import Session, wait_for
        self.zorvik, self.probe, self.work = zorvik, probe, work
        self.wait_for = wait_for
        self.shots = os.environ.get("ZV_SCREENSHOTS")
        self.s = Session(os.path.join(work, "session"), os.path.join(work, "logs"), width=1024,
                         height=SCREEN_HEIGHT)
        self.a11y = self.s.a11y
        self.tmp = os.path.join(work, "tmp")
        os.makedirs(self.tmp)
        self.env = dict(self.s.env, G_DEBUG="fatal-criticals", TMPDIR=self.tmp, GIO_USE_VOLUME_MONITOR="unix")
        # A sanitized build keeps the options of the run that started it.
        self.env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        self.home = self.env["HOME"]
        self.failures = []
        self.skipped = []  # the groups of cases that could not run here

    # ---- helpers -------------------------------------------------------------------------------------

    def start(self, *args, prefix=()):
        return Program(self, [self.zorvik, *args], prefix)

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
            frame = prog.window(Role.FRAME, "t.zip – zorvik")
            self.s.xdotool("windowmove", self.x_window(prog), 0, 0)
            self.wait_for(lambda: self.a11y.extents(frame)[0] < 10, 10, "the window to move")
            self.s.start_nemo(target, geometry="440x560+580+100", needs_module=False)
            nemo_frame = self.s.frame()
            view = self.a11y.view(nemo_frame)
            # Pressed and dragged at once: the press selects the row, as in a file manager.
            ax, ay = self.a11y.center(self.cell(frame, "album"))
            vx, vy, vw, vh = self.a11y.extents(view)
            self.s.xdotool("mousemove", ax, ay, "mousedown", "1")
            time.sleep(0.2)
            for i in range(1, 21):
                self.s.xdotool("mousemove", ax + (vx + vw // 2 - ax) * i // 20, ay + (vy + vh // 2 - ay) * i // 20)
                time.sleep(0.03)
            self.s.xdotool("mouseup", "1")
            dropped = os.path.join(target, "album", "one.txt")
            self.wait_for(lambda: os.path.exists(dropped) and open(dropped).read() == "one\n", 30,
                          "album/one.txt in the folder it was dropped on")
            check(sorted(os.listdir(target)) == ["album"], f"the drop made {sorted(os.listdir(target))}")
            self.s.stop_nemo()
            # Clicked: without a window manager, the keyboard focus does not come back from Nemo.
            self.press(frame, "Close")
            rc, _, _ = prog.finish()
            check(rc == 0, f"exit status {rc}")
        finally:
            self.s.stop_nemo()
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
            label = self.wait_for(lambda: self.find(reading, Role.LABEL, 'Reading "slow.zip"…'), 10,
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

    def test_conflict(self, answer, for_all, expect):
        taken = os.path.join(self.work, "taken.txt")
        prog = Program(self, [self.probe, "conflict", taken, "file"])
        try:
            dialog = prog.window(Role.ALERT, None)
            self.fits(dialog, "the conflict question")
            check(self.find(dialog, Role.LABEL, 'A file "taken.txt" already exists.'), "the question's text")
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
        self.case("two archives, two windows", self.test_two_archives)
        self.case("the Reading window says what it reads", self.test_reading)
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
        return self.failures


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    for tool in ("Xvfb", "xdotool", "bsdtar", "dbus-daemon", "nemo"):
        if shutil.which(tool) is None:
            print(f"SKIP: {tool} is not installed")
            return SKIP
    if NO_BINDINGS is not None:
        print(f"SKIP: no AT-SPI bindings ({NO_BINDINGS})")
        return SKIP
    work = tempfile.mkdtemp(prefix="zv-windows-")
    t = None
    try:
        t = Test(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), work)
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
