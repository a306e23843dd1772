"""The stories of the end-to-end test: a person right-clicks files in a real Nemo, reads our items, picks one.

Started by run_e2e.sh inside private namespaces (it prepares the mounts). Each story opens the context menu
of one selection, compares our items (labels as a person sees them, submenu, tooltips in Nemo's status bar,
icons on screen) with what the system gives for that selection, screenshots the menu, activates items with
the pointer and compares the argument vectors that the recording zorvik received. Two stories then let the
project's real stand-in zorvik do the work in the same Nemo and check the files it made on disk.
"""

import argparse
import contextlib
import ctypes
import fcntl
import gettext
import itertools
import os
import signal
import subprocess
import sys
import termios
import time
import traceback
import urllib.parse
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from fixtures import LABEL_IDS, access_key, make_tar, make_zip, ours, shown  # noqa: E402
from session import (ModuleNotLoaded, ProgramDialog, Role, Session, Timeout, nemo_text, shown_name,  # noqa: E402
                     stop_running, wait_for)

import gi  # noqa: E402
gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

MAIN = "zv_e2e"          # an underscore in the folder name: the several-file labels carry it
LOCKED = "locked"        # mounted read-only: its files' folder is not writable
CJK_ZIP = "中文资料压缩包备份.zip"   # 31 bytes: the labels show its shortened form
# What the real stand-in extracts from photos.zip, and the two plain files it packs.
PHOTOS = {"beach.jpg": b"\xff\xd8 jpeg", "notes/day1.txt": b"sun\n"}
PLAIN = {"notes.txt": b"a text file beside the archives\n", "todo.txt": b"1. water the plants\n"}
# Nemo's type test unaliases: on Debian a .tar is application/x-tar, and "application/x-gtar" (row 21 of the
# archive table, extension ".gz") names the same type, so a .tar matches there before row 37. Stripping ".gz"
# from "backup.tar" leaves nothing, so the archive gets the folder of its own name without the suffix.
TAR_FOLDER = "backup"
# Names whose matched extension does not occur in them as it stands, and the folders they extract to.
ODD_NAMES = {"PHOTOS.ZIP": "PHOTOS", "logs.tgz": "logs"}
# Names that are not valid UTF-8: Nemo shows them with U+FFFD in place of each byte that is not.
RAW_ZIP = b"bad\xff\xfe.zip"
RAW_TEXT = b"\xc3(mixed.txt"
# Two windows, each on a folder of its own archive.
WINDOWS = {"one": "alpha.zip", "two": "beta.zip"}
EXTRACT_ICON = "/usr/share/zorvik/icons/hicolor/16x16/actions/extract-archive-zorvik.png"
COMPRESS_ICON = "/usr/share/zorvik/icons/hicolor/16x16/actions/add-files-to-archive-zorvik.png"

TIP_EXTRACT = "Extract the selected archive"
TIP_HERE = "Extract the selected archive to the current position"
TIP_COMPRESS = "Create a compressed archive with the selected objects"
TIP_RAR = "rar the selected archive"
TIP_7Z = "MD5 the selected archive"
INDEX_SAYS = "zv-fake-apt-cache says"
DESCRIPTION = ("Archive commands in the context menu: extract archives, and compress the selected files with the "
               "zorvik archive manager")


# ---- fixtures ---------------------------------------------------------------------------------------

def make_fixtures(desk):
    main = os.path.join(desk, MAIN)
    locked = os.path.join(desk, LOCKED)
    for d in (main, os.path.join(main, "album"), locked):
        os.makedirs(d)
    make_zip(os.path.join(main, "photos.zip"), PHOTOS)
    make_zip(os.path.join(main, "old_photos.zip"), {"1999.jpg": b"\xff\xd8 old"})
    make_zip(os.path.join(main, CJK_ZIP), {"说明.txt": "你好\n".encode()})
    make_tar(os.path.join(main, "backup.tar"), {"etc/hosts": b"127.0.0.1 localhost\n"})
    make_zip(os.path.join(main, "PHOTOS.ZIP"), PHOTOS)
    make_tar(os.path.join(main, "logs.tgz"), {"app.log": b"started\n"}, "w:gz")
    for name, data in PLAIN.items():
        with open(os.path.join(main, name), "wb") as f:
            f.write(data)
    with open(os.path.join(main, "album", "cover.txt"), "w") as f:
        f.write("cover\n")
    make_tar(os.path.join(locked, "archive.tar"), {"readme": b"locked away\n"})
    make_zip(os.path.join(locked, "sealed.zip"), {"readme": b"sealed\n"})
    make_zip(os.path.join(desk, "to_trash.zip"), {"x": b"x"})
    make_zip(os.path.join(main, os.fsdecode(RAW_ZIP)), {"x.txt": b"x\n"})
    with open(os.path.join(os.fsencode(main), RAW_TEXT), "wb") as f:
        f.write(b"a name of invalid UTF-8\n")
    for folder, archive in WINDOWS.items():
        os.makedirs(os.path.join(desk, folder))
        make_zip(os.path.join(desk, folder, archive), {"x.txt": archive.encode()})
    # Root may write anywhere the mode bits say not: only a read-only mount makes the folder unwritable.
    subprocess.run(["mount", "--bind", locked, locked], check=True)
    subprocess.run(["mount", "-o", "remount,bind,ro", locked], check=True)
    return main, locked


def uri(path):
    """The URI that GLib gives a local path (text or bytes), as Nemo hands it to the module."""
    return Gio.File.new_for_path(path).get_uri()


def uri_bytes(u):
    """The path bytes that a file URI names."""
    return urllib.parse.unquote_to_bytes(urllib.parse.urlparse(u).path)


# ---- the record of the stand-in zorvik ---------------------------------------------------------------

def read_records(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    fields = data.split(b"\0")
    out, i = [], 0
    while i < len(fields) - 1:
        argc = int(fields[i])
        out.append([a.decode() for a in fields[i + 1:i + 1 + argc]])
        i += 1 + argc
    return out


# ---- one run ----------------------------------------------------------------------------------------

class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


class Run:
    def __init__(self, args):
        self.args = args
        self.out = args.out
        self.work = args.work
        self.record = os.path.join(self.work, "record.bin")
        self.results = []
        self.catalog = None  # the zh_CN catalogue while the Chinese story runs
        self.shot_no = 0
        self.desk = os.path.join(self.work, "desk")
        os.makedirs(self.desk)
        self.main, self.locked = make_fixtures(self.desk)
        bindir = os.path.join(self.work, "bin")
        os.makedirs(bindir)
        self.recorder = os.path.join(args.builddir, "tests", "support", "recorder", "zorvik")
        self.zorvik = os.path.join(args.builddir, "zorvik", "zorvik")
        self.zorvik_link = os.path.join(bindir, "zorvik")
        os.symlink(self.recorder, self.zorvik_link)
        # A slow package index for the rar offer: it finds nothing, once the story opens its gate, and
        # talks meanwhile, as apt-cache does. Each search notes its start.
        self.index_gate = os.path.join(self.work, "index.gate")
        self.index_searches = os.path.join(self.work, "index.searches")
        with open(os.path.join(bindir, "apt-cache"), "w") as f:
            f.write(f"#!/bin/sh\necho search >>'{self.index_searches}'\ni=0\n"
                    f"while [ ! -e '{self.index_gate}' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                    f"echo '{INDEX_SAYS} on its output'\necho '{INDEX_SAYS} on its errors' >&2\n")
        os.chmod(os.path.join(bindir, "apt-cache"), 0o755)
        env = dict(os.environ)
        env["PATH"] = bindir + ":" + env.get("PATH", "/usr/bin:/bin")
        env["ZV_RECORD_FILE"] = self.record
        env["LANG"] = "C.UTF-8"
        for k in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LOCPATH"):
            env.pop(k, None)
        self.session = Session(os.path.join(self.work, "session"), os.path.join(self.out, "logs"),
                               base_env=env)
        self.a11y = self.session.a11y
        # Any GLib critical inside Nemo, ours above all, ends Nemo and so fails the story that caused it.
        self.nemo_env = {"G_DEBUG": "fatal-criticals"}

    # ---- driving Nemo ----

    def start_nemo(self, folder, log_name, env=None, title=None, geometry="1000x640+0+0", output=None):
        try:
            self.session.start_nemo(folder, env=env or self.nemo_env, log_name=log_name, title=title,
                                    geometry=geometry, output=output)
        except ModuleNotLoaded as e:
            raise Failure(str(e))

    @property
    def pid(self):
        return self.session.nemo.pid

    def close_menu(self):
        self.session.close_menu()

    def open_menu(self, names, settled=False, title=None):
        try:
            return self.session.context_menu(names, self.folder, settled=settled, title=title)
        except RuntimeError as e:
            raise Failure(str(e))

    def visible(self, menu):
        return self.session.visible_items(menu)

    def ours(self, entries):
        return ours(entries, self.tr)

    def tr(self, msgid):
        """The translation as a person reads it, without the access key's mark."""
        return shown(self.catalog.gettext(msgid)) if self.catalog else msgid

    def shoot(self, what):
        self.shot_no += 1
        path = os.path.join(self.out, f"{self.shot_no:02d}-{what}.png")
        self.session.screenshot(path)
        self.shots.append(path)
        return path

    def open_submenu(self, entry):
        return self.session.open_submenu(entry)

    def activate(self, entry):
        n = len(read_records(self.record))
        self.session.click(*self.a11y.center(entry.acc))
        wait_for(lambda: len(read_records(self.record)) > n, 15, f"zorvik started by {entry.label!r}")
        wait_for(lambda: self.a11y.popup(self.pid) is None, 10, "the menu to close after the click")
        return read_records(self.record)[n]

    # ---- the real stand-in ----

    def point_zorvik(self, target):
        new = self.zorvik_link + ".new"
        os.symlink(target, new)
        os.replace(new, self.zorvik_link)

    @contextlib.contextmanager
    def real_zorvik(self):
        """The real stand-in first on PATH. Nemo looks the program up at every start, so the link that
        PATH leads to decides which one runs, in the same Nemo."""
        self.point_zorvik(self.zorvik)
        try:
            yield
        finally:
            left = stop_running(self.zorvik)  # nothing may stay behind, waiting for a click
            self.point_zorvik(self.recorder)
        check(not left, f"zorvik (pid {left}) was still running after the story")

    def pick(self, entry):
        """Clicks a menu item; gives the place in Nemo's log from which the started program writes."""
        mark = os.path.getsize(self.session.nemo_log)
        self.session.click(*self.a11y.center(entry.acc))
        wait_for(lambda: self.a11y.popup(self.pid) is None, 10, "the menu to close after the click")
        return mark

    def zorvik_done(self, mark, done, what, timeout=20):
        """Waits until the stand-in has finished and `done()` holds; its messages are failures."""
        try:
            self.session.wait_for_program(self.zorvik, done, timeout, what,
                                          shot=lambda: self.shoot("zorvik-stopped"))
        except (Timeout, ProgramDialog) as e:
            said = self.zorvik_said(mark)
            raise Failure(str(e) + ("; zorvik wrote: " + " / ".join(said) if said else ""))
        said = self.zorvik_said(mark)
        check(not said, "zorvik reported: " + " / ".join(said))

    def zorvik_said(self, mark):
        """The lines that zorvik wrote (Nemo's output is its output) since `mark`."""
        with open(self.session.nemo_log, "rb") as f:
            f.seek(mark)
            text = f.read().decode(errors="replace")
        return [ln for ln in text.splitlines() if ln.startswith("zorvik:") or "(zorvik:" in ln]

    def listed(self, names):
        """True once Nemo's file list shows every one of `names`."""
        frame = self.session.frame()
        return all(self.a11y.file_cell(frame, n) is not None for n in names)

    def statusbar(self):
        return self.session.status_text()

    def tooltip_shown(self, entry, tip):
        """Nemo shows the tooltip of the menu item under the pointer in its status bar. It may write its
        own message over it at once (when a query of its own ends), and over a submenu's item the
        submenu opens a moment later and Nemo's message comes back: the bar's every text counts, as its
        events tell, not only the one it shows when looked at."""
        del self.a11y.names_taken[:]
        self.session.hover(*self.a11y.center(entry.acc))
        seen = []

        def shows_tip():
            seen.append(self.statusbar())
            return seen[-1] == tip or tip in self.a11y.names_taken
        try:
            wait_for(shows_tip, 5, f"the tooltip of {entry.label!r}")
            return tip
        except Timeout:
            return seen[-1] if seen else self.statusbar()

    def icon_shown(self, png, entry):
        """True when the image column of the item holds a picture, not plain background."""
        x, y, w, h = self.a11y.extents(entry.acc)
        crop = f"22x{max(h - 6, 4)}+{x + 2}+{y + 3}"
        colors = subprocess.run(["convert", png, "-crop", crop, "+repage", "-format", "%k", "info:"],
                                capture_output=True, text=True, check=True).stdout.strip()
        return int(colors or 0) > 4

    # ---- one story ----

    def story(self, name, fn):
        only = os.environ.get("ZV_E2E_ONLY")
        if only and only not in name:
            return
        self.shots = []
        t0 = time.monotonic()
        try:
            check(self.session.nemo_alive(), "Nemo is not running (crashed?): see logs/nemo.log")
            fn()
            self.results.append((name, True, "", time.monotonic() - t0))
        except (Failure, Timeout) as e:
            self.results.append((name, False, str(e), time.monotonic() - t0))
        except Exception:
            self.results.append((name, False, traceback.format_exc(), time.monotonic() - t0))
        ok = self.results[-1][1]
        try:
            if self.session.nemo_alive():
                if not ok and not self.shots:
                    self.shoot("failed")
                self.close_menu()
        except Exception:
            pass
        print(f"e2e: {'PASS' if ok else 'FAIL'} {name} ({self.results[-1][3]:.1f} s)"
              + ("" if ok else "\n    " + self.results[-1][2].replace("\n", "\n    ")), flush=True)


def expect_items(run, entries, expected, where):
    labels = [e.label.rstrip() for e in entries]
    expected = [x.rstrip() for x in expected]
    check(labels == expected, f"{where}: items {labels}, expected {expected}")


def expect_argv(got, expected, what):
    check(got == expected, f"{what}: zorvik received {got}, expected {expected}")


def check_tooltips(run, entries, tips):
    for e, tip in zip(entries, tips):
        shown = run.tooltip_shown(e, tip)
        check(shown == tip, f"status bar shows {shown!r} for {e.label!r}, expected the tooltip {tip!r}")


def order_from(argv, candidates):
    """The order in which Nemo handed over the selection, read from an argument vector that lists it."""
    for perm in itertools.permutations(candidates):
        if all(u in argv for u in perm) and [a for a in argv if a in perm] == list(perm):
            return list(perm)
    raise Failure(f"zorvik received {argv}, which does not list the selection {candidates}")


# ---- the stories ------------------------------------------------------------------------------------

def stories(run):
    main, locked = run.main, run.locked
    m = lambda n: os.path.join(main, n)  # noqa: E731
    D = uri(main)
    tr = run.tr
    rar = tr("add to tar install rar")

    def single_zip():
        run.folder = main
        menu = run.open_menu(["photos.zip"])
        ours = run.ours(run.visible(menu))
        shot = run.shoot("zip-alone")
        expect_items(run, ours, [tr("open with zorvik"), tr("Extract Here"), tr("Extract To") + "photos/"],
                     "one .zip")
        for e in ours:
            check(run.icon_shown(shot, e), f"no icon shown beside {e.label!r} ({shot})")
        argv = run.activate(ours[0])
        expect_argv(argv, ["zorvik", uri(m("photos.zip"))], "open with zorvik")
        menu = run.open_menu(["photos.zip"])
        argv = run.activate(run.ours(run.visible(menu))[2])
        expect_argv(argv, ["zorvik", uri(m("photos.zip")), "--extract-to=" + uri(m("photos"))], "Extract To")

    def single_tar():
        run.folder = main
        menu = run.open_menu(["backup.tar"], settled=True)
        ours = run.ours(run.visible(menu))
        expect_items(run, ours, [tr("open with zorvik"), tr("Extract Here"), tr("Extract To") + TAR_FOLDER + "/",
                                 tr("add to tar"), tr("add to tar") + '"backup.tar.zip"', tr("Other command")],
                     "one .tar")
        if run.catalog is None:
            # Top to bottom, so that no submenu is open on the way, then into the submenu.
            check_tooltips(run, ours, [TIP_EXTRACT, TIP_HERE, TIP_HERE, TIP_COMPRESS, TIP_COMPRESS, TIP_EXTRACT])
        sub = run.open_submenu(ours[5])
        shot = run.shoot("tar-with-submenu")
        expect_items(run, sub, [rar, tr("add to 7z") + '"backup.tar.7z"'], "Other command submenu")
        for e in ours + sub:
            check(run.icon_shown(shot, e), f"no icon shown beside {e.label!r} ({shot})")
        if run.catalog is None:
            check_tooltips(run, sub, [TIP_RAR, TIP_7Z])
        argv = run.activate(sub[1])
        U = uri(m("backup.tar"))
        expect_argv(argv, ["zorvik", U, "--add-to", U + ".7z"], "add to 7z")
        menu = run.open_menu(["backup.tar"])
        argv = run.activate(run.ours(run.visible(menu))[1])
        expect_argv(argv, ["zorvik", U, "--extract-to=" + D], "Extract Here")

    def two_archives():
        run.folder = main
        names = ["backup.tar", "photos.zip"]
        menu = run.open_menu(names)
        ours = run.ours(run.visible(menu))
        run.shoot("two-archives")
        labels = [e.label for e in ours]
        check(len(labels) == 6, f"two archives: items {labels}, expected the three extract and three compress")
        argv = run.activate(ours[4])
        order = order_from(argv, [uri(m(n)) for n in names])
        last = "photos" if order[-1].endswith("photos.zip") else TAR_FOLDER
        # The folder name zv_e2e, underscore and all, as a person reads it (the host would otherwise
        # take the underscore for a mnemonic mark and show "zve2e").
        expect_items(run, ours, [tr("open with zorvik"), tr("Extract Here"), tr("Extract To") + last + "/",
                                 tr("add to tar"), tr("add to tar") + f'"{MAIN}.zip"', tr("Other command")],
                     "two archives")
        expect_argv(argv, ["zorvik", *order, "--add-to", D + f"/{MAIN}.zip"], "add to zip, two archives")
        menu = run.open_menu(names)
        ours = run.ours(run.visible(menu))
        sub = run.open_submenu(ours[5])
        expect_items(run, sub, [rar, tr("add to 7z") + f'"{MAIN}.7z"'], "two archives, submenu")
        menu = run.open_menu(names)
        argv = run.activate(run.ours(run.visible(menu))[2])
        expect_argv(argv, ["zorvik", order[0], "--extract-to=", order[1], "--extract-to=" + D + "/" + last],
                    "Extract To, two archives")

    def archive_and_text():
        run.folder = main
        names = ["notes.txt", "photos.zip"]
        menu = run.open_menu(names)
        ours = run.ours(run.visible(menu))
        run.shoot("archive-and-text")
        expect_items(run, ours, [tr("add to tar"), tr("add to tar") + f'"{MAIN}.zip"', tr("Other command")],
                     "an archive and a text file")
        argv = run.activate(ours[0])
        order = order_from(argv, [uri(m(n)) for n in names])
        expect_argv(argv, ["zorvik", "--default-dir=" + D, "--add", *order], "add to tar (the dialog)")

    def folder():
        run.folder = main
        menu = run.open_menu(["album"])
        ours = run.ours(run.visible(menu))
        run.shoot("folder")
        expect_items(run, ours, [tr("add to tar"), tr("add to tar") + '"album.zip"', tr("Other command")],
                     "a folder")
        argv = run.activate(ours[1])
        expect_argv(argv, ["zorvik", uri(m("album")), "--add-to", uri(m("album")) + ".zip"], "add to zip")

    def underscore_name():
        run.folder = main
        menu = run.open_menu(["old_photos.zip"])
        ours = run.ours(run.visible(menu))
        run.shoot("underscore-name")
        expect_items(run, ours, [tr("open with zorvik"), tr("Extract Here"), tr("Extract To") + "old_photos/"],
                     "old_photos.zip (one underscore, as a person reads it)")
        argv = run.activate(ours[2])
        expect_argv(argv, ["zorvik", uri(m("old_photos.zip")), "--extract-to=" + uri(m("old_photos"))],
                    "Extract To old_photos")

    def cjk_name():
        run.folder = main
        menu = run.open_menu([CJK_ZIP])
        ours = run.ours(run.visible(menu))
        run.shoot("cjk-name")
        # 27 bytes of name before ".zip": cut to its first four characters and "...".
        expect_items(run, ours, [tr("open with zorvik"), tr("Extract Here"), tr("Extract To") + "中文资料.../"],
                     "a CJK name longer than 20 bytes")
        argv = run.activate(ours[2])
        expect_argv(argv, ["zorvik", uri(m(CJK_ZIP)), "--extract-to=" + uri(m(CJK_ZIP[:-4]))],
                    "Extract To, CJK name (the whole name, escaped as GLib escapes a path)")

    def odd_names():
        run.folder = main
        for name, folder in ODD_NAMES.items():
            menu = run.open_menu([name])
            ours = run.ours(run.visible(menu))
            expect_items(run, ours, [tr("open with zorvik"), tr("Extract Here"), tr("Extract To") + folder + "/"],
                         f"{name} (its extension as the type table spells it does not occur in it)")
            argv = run.activate(ours[2])
            expect_argv(argv, ["zorvik", uri(m(name)), "--extract-to=" + uri(m(folder))], f"Extract To, {name}")

    def locked_folder():
        run.start_nemo(locked, "nemo-locked.log")
        run.folder = locked
        menu = run.open_menu(["archive.tar"])
        ours = run.ours(run.visible(menu))
        run.shoot("locked-tar")
        expect_items(run, ours, [tr("add to tar"), tr("add to tar") + '"archive.tar.zip"', tr("Other command")],
                     "a .tar in a folder that is not writable")
        menu = run.open_menu(["sealed.zip"])
        entries = run.visible(menu)
        run.shoot("locked-zip")
        check(entries, "no menu at all for sealed.zip")
        expect_items(run, run.ours(entries), [], "a .zip in a folder that is not writable")

    def trash():
        subprocess.run(["gio", "trash", os.path.join(run.desk, "to_trash.zip")], env=run.session.nemo_env,
                       check=True, timeout=30)
        run.start_nemo("trash:///", "nemo-trash.log", title="Trash")
        run.folder = os.path.join(run.session.env["XDG_DATA_HOME"], "Trash", "files")
        menu = run.open_menu(["to_trash.zip"])
        entries = run.visible(menu)
        run.shoot("trash")
        check(entries, "no menu at all in the trash")
        expect_items(run, run.ours(entries), [], "a .zip in the trash")

    def raw_names():
        # Each label in text, the name's bytes in the command: Nemo hands the module the URI it escapes.
        run.folder = main
        cases = [(RAW_ZIP, [tr("open with zorvik"), tr("Extract Here"), tr("Extract To") + "bad\ufffd\ufffd/"],
                  None, 2, lambda U: [U, "--extract-to=" + uri(os.path.join(os.fsencode(main), b"bad\xff\xfe"))]),
                 (RAW_TEXT, [tr("add to tar"), tr("add to tar") + '"\ufffd(mixed.txt.zip"', tr("Other command")],
                  [rar, tr("add to 7z") + '"\ufffd(mixed.txt.7z"'], 1, lambda U: [U, "--add-to", U + ".zip"])]
        for raw, labels, sublabels, pick, rest in cases:
            path = os.path.join(os.fsencode(main), raw)
            name = shown_name(path)
            menu = run.open_menu([name])
            ours = run.ours(run.visible(menu))
            shot = run.shoot("raw-name")
            expect_items(run, ours, labels, f"{raw!r} (not valid UTF-8)")
            for e in ours:
                check(run.icon_shown(shot, e), f"no icon shown beside {e.label!r} ({shot})")
            if sublabels:
                expect_items(run, run.open_submenu(ours[-1]), sublabels, f"{raw!r}, submenu")
                menu = run.open_menu([name])
                ours = run.ours(run.visible(menu))
            argv = run.activate(ours[pick])
            U = uri(path)
            expect_argv(argv, ["zorvik", *rest(U)], f"{ours[pick].label!r} for {raw!r}")
            check(uri_bytes(argv[1]) == path, f"zorvik was told of {uri_bytes(argv[1])!r}, not of {path!r}")

    def no_zorvik():
        # A search path without zorvik, the rest as the desktop gives it: Nemo is started by its path.
        empty = os.path.join(run.work, "no-zorvik")
        os.makedirs(empty, exist_ok=True)
        run.start_nemo(main, "nemo-no-zorvik.log", env=dict(run.nemo_env, PATH=empty))
        run.folder = main
        records = len(read_records(run.record))
        # What a person is told, and the trace line for whoever reads Nemo's output.
        said = [tr("The archive manager zorvik is not installed."),
                tr("Install the package zorvik or zorvik-standin, then try again.")]
        for names, pick in ((["photos.zip"], 2), (sorted(PLAIN), 1)):
            menu = run.open_menu(names)
            entry = run.ours(run.visible(menu))[pick]
            mark = os.path.getsize(run.session.nemo_log)
            run.pick(entry)
            texts = wait_for(lambda: nemo_alert(run), 15, f"the message after {entry.label!r} failed to start")
            run.shoot("no-zorvik")
            check(texts[1:] == said, f"{entry.label!r}: the message shows {texts[1:]}, expected {said}")
            # Over the window it came from: the toolkit centres a dialog on the window it belongs to,
            # and not one that belongs to no window.
            where, window = run.a11y.extents(shown_alert(run)), run.a11y.extents(run.session.frame())
            check(centred_on(where, window), f"the message at {where} is not over Nemo's window at {window}")
            with open(run.session.nemo_log, "rb") as f:
                f.seek(mark)
                traced = f.read().decode(errors="replace").splitlines()
            check(any(ln.startswith("...spawn...failed....") for ln in traced),
                  f"{entry.label!r}: no trace of the failed start in Nemo's output: {traced}")
            run.session.click(*run.a11y.center(alert_button(run, "Close")))
            wait_for(lambda: nemo_alert(run) is None, 10, "the message to close")
        check(len(read_records(run.record)) == records, "a zorvik started although none is on the search path")

    def stalled_output():
        # A pipe filled to the brim, whose reader (this test) never reads: each write to it would wait.
        reader, writer = os.pipe()
        try:
            flags = fcntl.fcntl(writer, fcntl.F_GETFL)
            fcntl.fcntl(writer, fcntl.F_SETFL, flags | os.O_NONBLOCK)
            # A page that no longer fits whole is refused: single bytes then take the room left.
            for chunk in (b"x" * 4096, b"x"):
                with contextlib.suppress(BlockingIOError):
                    while True:
                        os.write(writer, chunk)
            # Blocking again, as a pipe is handed to a program: the write that waits is the fault.
            fcntl.fcntl(writer, fcntl.F_SETFL, flags)
            full = pipe_held(reader)
            run.start_nemo(main, "nemo-stalled-output.log", output=writer)
            os.close(writer)
            writer = None
            run.folder = main
            for names, labels in ((["photos.zip"], [tr("open with zorvik"), tr("Extract Here"),
                                                    tr("Extract To") + "photos/"]),
                                  (sorted(PLAIN), [tr("add to tar"), tr("add to tar") + f'"{MAIN}.zip"',
                                                   tr("Other command")]),
                                  (["backup.tar"], [tr("open with zorvik"), tr("Extract Here"),
                                                    tr("Extract To") + TAR_FOLDER + "/", tr("add to tar"),
                                                    tr("add to tar") + '"backup.tar.zip"', tr("Other command")])):
                menu = run.open_menu(names)
                expect_items(run, run.ours(run.visible(menu)), labels, f"{names} with Nemo's output stalled")
            argv = run.activate(run.ours(run.visible(run.open_menu(["photos.zip"])))[2])
            expect_argv(argv, ["zorvik", uri(m("photos.zip")), "--extract-to=" + uri(m("photos"))],
                        "Extract To with Nemo's output stalled")
            check(pipe_held(reader) == full, f"Nemo's output was drained: {pipe_held(reader)} of {full} bytes left")
        finally:
            # Stopped while the pipe still has its reader; the stories after this one find Nemo as always.
            run.session.stop_nemo()
            os.close(reader)
            if writer is not None:
                os.close(writer)
            run.start_nemo(main, "nemo.log")

    def two_windows():
        # Nemo builds a window's items when its selection has changed and its menu bar or context menu
        # opens: the first window's Edit menu keeps what it was built with while the second window
        # builds its own. (Nemo 5.6 then asks once more for the picking window's items just before it
        # activates one.) Without a window manager the windows stand where they ask to.
        (one, alpha), (two, beta) = ((os.path.join(run.desk, w), a) for w, a in WINDOWS.items())
        run.start_nemo(one, "nemo-two-windows.log", geometry="630x640+0+0")
        run.session.open_window(two, "630x640+640+0")
        edit, file_menu = (shown(nemo_text(m, run.session.nemo_env)) for m in ("_Edit", "_File"))
        items = lambda archive: [tr("open with zorvik"), tr("Extract Here"), tr("Extract To") + archive[:-4] + "/"]
        run.folder = one
        run.session.select([alpha], one, title="one")
        # The bar's items are brought up to date as the bar opens. Opened first on the Edit menu, which
        # holds them, Nemo 5.6 ends in a GTK critical of its own (in gtk_statusbar_pop) before it asks
        # for any item: the File menu, which holds none, is opened first.
        run.session.open_menubar_menu(file_menu, title="one")
        run.session.close_menubar_menu(file_menu, title="one")
        expect_items(run, run.ours(run.session.open_menubar_menu(edit, title="one")), items(alpha),
                     f"{alpha} in the Edit menu of the window one")
        run.session.close_menubar_menu(edit, title="one")
        run.folder = two
        expect_items(run, run.ours(run.visible(run.open_menu([beta], title="two"))), items(beta),
                     f"{beta} in the window two")
        run.close_menu()
        built = built_menus(run)
        check(built[-2:] == [alpha, beta], f"the menus built: {built}, expected {alpha}'s and then {beta}'s")
        ours = run.ours(run.session.open_menubar_menu(edit, title="one"))
        expect_items(run, ours, items(alpha), f"{alpha} in the Edit menu of the window one, again")
        check(built_menus(run) == built, f"Nemo built the items of {alpha} anew: {built_menus(run)[len(built):]}")
        run.shoot("two-windows")
        argv = run.activate(ours[2])
        expect_argv(argv, ["zorvik", uri(os.path.join(one, alpha)),
                           "--extract-to=" + uri(os.path.join(one, alpha[:-4]))],
                    f"{ours[2].label!r} of the window one, picked after the items of {beta} were built")

    def real_extract_here():
        run.folder = main
        before = set(os.listdir(main))
        with run.real_zorvik():
            menu = run.open_menu(["photos.zip"])
            ours = run.ours(run.visible(menu))
            expect_items(run, ours, [tr("open with zorvik"), tr("Extract Here"), tr("Extract To") + "photos/"],
                         "one .zip")
            mark = run.pick(ours[1])
            # Two entries at its top: they come out in a folder named after the archive, not loose.
            tops = {"photos"}
            run.zorvik_done(mark, lambda: tops <= set(os.listdir(main)), "the folder of photos.zip beside it")
        after = set(os.listdir(main))
        check(after - before == tops and before <= after,
              f"after Extract Here the folder gained {sorted(after - before)} and lost {sorted(before - after)},"
              f" expected to gain exactly {sorted(tops)}")
        for name, data in PHOTOS.items():
            with open(m("photos/" + name), "rb") as f:
                check(f.read() == data, f"{name} extracted with other contents")
        wait_for(lambda: run.listed(sorted(tops) + ["photos.zip"]), 15, "Nemo to list the extracted files")
        run.shoot("extracted-beside-the-archive")

    def real_add_to_zip():
        run.folder = main
        names = sorted(PLAIN)
        target = m(f"{MAIN}.zip")
        before = set(os.listdir(main))
        with run.real_zorvik():
            menu = run.open_menu(names)
            ours = run.ours(run.visible(menu))
            expect_items(run, ours, [tr("add to tar"), tr("add to tar") + f'"{MAIN}.zip"', tr("Other command")],
                         "two plain files")
            mark = run.pick(ours[1])
            run.zorvik_done(mark, lambda: os.path.exists(target), f"{MAIN}.zip in its folder")
        added = set(os.listdir(main)) - before
        check(added == {f"{MAIN}.zip"}, f"after add to zip the folder gained {sorted(added)}, expected {MAIN}.zip alone")
        with zipfile.ZipFile(target) as z:
            check(z.testzip() is None, f"{MAIN}.zip has a damaged member")
            held = {i.filename: z.read(i) for i in z.infolist()}
        check(held == PLAIN, f"{MAIN}.zip holds {sorted(held)}, expected {names} with their contents")
        wait_for(lambda: run.listed([f"{MAIN}.zip"]), 15, f"Nemo to list {MAIN}.zip")
        run.shoot("added-to-zip")

    return [("one .zip: the three extract items only", single_zip),
            ("one .tar: extract and compress items, submenu, tooltips, icons", single_tar),
            ("two archives: folder name with its underscore", two_archives),
            ("an archive and a text file: compress items only", archive_and_text),
            ("a folder: compress items only", folder),
            ("a name with an underscore", underscore_name),
            ("a CJK name longer than 20 bytes", cjk_name),
            ("PHOTOS.ZIP and logs.tgz: Extract To names a folder of their own", odd_names),
            ("the real zorvik: Extract Here puts the files beside the archive", real_extract_here),
            ("the real zorvik: two files packed into the folder's .zip", real_add_to_zip),
            ("names that are not valid UTF-8: labels in text, the name's bytes to zorvik", raw_names),
            ("a folder that is not writable", locked_folder),
            ("the trash: no items", trash),
            ("no zorvik on Nemo's search path: a message over the window, Nemo goes on", no_zorvik),
            ("Nemo's output a pipe nobody drains: menus and picks as always", stalled_output),
            ("two windows: each menu extracts to the name its label shows", two_windows)]


def zh_story(run):
    tr = run.tr

    def zh():
        run.folder = run.main
        menu = run.open_menu(["backup.tar"])
        ours = run.ours(run.visible(menu))
        expected = [tr("open with zorvik"), tr("Extract Here"), tr("Extract To") + TAR_FOLDER + "/", tr("add to tar"),
                    tr("add to tar") + '"backup.tar.zip"', tr("Other command")]
        untranslated = [i for i in LABEL_IDS if tr(i) == i]
        check(not untranslated, f"the zh_CN catalogue leaves {untranslated} untranslated")
        sub = run.open_submenu(ours[5]) if len(ours) == 6 else []
        shot = run.shoot("zh_CN-tar-with-submenu")
        expect_items(run, ours, expected, "zh_CN, one .tar")
        expect_items(run, sub, [tr("add to tar install rar"), tr("add to 7z") + '"backup.tar.7z"'],
                     "zh_CN submenu")
        for e in ours + sub:
            check(run.icon_shown(shot, e), f"no icon shown beside {e.label!r} ({shot})")
        menu = run.open_menu([CJK_ZIP])
        run.shoot("zh_CN-cjk-name")
        expect_items(run, run.ours(run.visible(menu)),
                     [tr("open with zorvik"), tr("Extract Here"), tr("Extract To") + "中文资料.../"],
                     "zh_CN, CJK name")

    return ("zh_CN: Chinese labels with both icons", zh)


# ---- the pointer's cursor, as the X server shows it ----------------------------------------------------

class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def cursor_now(display):
    """The pointer's cursor on `display` as XFixes gives it: equal values are the same picture."""
    x11, xfixes = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesQueryVersion.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure(f"cannot open the display {display} to read the cursor")
    try:
        major, minor = ctypes.c_int(5), ctypes.c_int(0)
        xfixes.XFixesQueryVersion(dpy, ctypes.byref(major), ctypes.byref(minor))
        image = xfixes.XFixesGetCursorImage(dpy)
        if not image:
            return None
        c = image.contents
        picture = (c.width, c.height, c.xhot, c.yhot,
                   hash(tuple(c.pixels[i] & 0xFFFFFFFF for i in range(c.width * c.height))))
        x11.XFree(image)
        return picture
    finally:
        x11.XCloseDisplay(dpy)


def shown_alert(run):
    """The message dialog that Nemo shows now, or None."""
    app = run.a11y.app(run.pid)
    for w in run.a11y.children(app) if app else []:
        if w.get_role() == Role.ALERT and run.a11y.showing(w):
            return w
    return None


def nemo_alert(run):
    """The texts of the message dialog that Nemo shows now (title first), or None."""
    w = shown_alert(run)
    if w is None:
        return None
    return [w.get_name()] + [a.get_name() for a in run.a11y.walk(w) if a.get_role() == Role.LABEL and a.get_name()]


def alert_button(run, label):
    """The button of that label in the message dialog that Nemo shows now."""
    w = shown_alert(run)
    for a in run.a11y.walk(w) if w else []:
        if a.get_role() == Role.PUSH_BUTTON and a.get_name() == label:
            return a
    raise Failure(f"no button {label!r} in Nemo's message")


def centred_on(inner, outer):
    """True when the screen rectangle (x, y, width, height) `inner` is centred on `outer`, to a pixel
    or two of rounding."""
    ix, iy, iw, ih = inner
    ox, oy, ow, oh = outer
    return abs((2 * ix + iw) - (2 * ox + ow)) <= 4 and abs((2 * iy + ih) - (2 * oy + oh)) <= 4


def pipe_held(fd):
    """How many bytes the pipe of the reading end `fd` holds."""
    held = ctypes.c_int()
    fcntl.ioctl(fd, termios.FIONREAD, held)
    return held.value


def built_menus(run):
    """The names whose menus the module has built in this Nemo, in order, as its trace lines tell."""
    with open(run.session.nemo_log, "rb") as f:
        lines = f.read().decode(errors="replace").splitlines()
    return [ln[len("...dir...name...."):] for ln in lines if ln.startswith("...dir...name....")]


def key_of(entry):
    """The access key of a menu entry as AT-SPI tells it ("x;;" for x), or None."""
    try:
        binding = entry.acc.queryAction().getKeyBinding(0)
    except Exception:  # an entry without actions has no key either
        return None
    return binding.split(";")[0] or None


def check_access_keys(entries, mine, where):
    """Our entries each have a key that no entry of Nemo's in the same menu has; ours differ among
    themselves, but for the add dialog's and the zip item, which begin with one translated piece."""
    nemo = {key_of(e): e.label for e in entries if e not in mine and key_of(e)}
    seen = {}
    for e in mine:
        key = key_of(e)
        check(key, f"{where}: {e.label!r} has no access key")
        check(key not in nemo, f"{where}: {e.label!r} takes the access key {key!r} of Nemo's {nemo.get(key)!r}")
        seen.setdefault(key, []).append(e.label)
    shared = [labels for labels in seen.values() if len(labels) > 1]
    allowed = [labels for labels in shared if len(labels) == 2 and labels[1].startswith(labels[0].rstrip())]
    check(shared == allowed, f"{where}: our items share access keys: {shared}")


def searching_shells(pid):
    """The shells that Nemo runs for the package-index search now."""
    try:
        children = open(f"/proc/{pid}/task/{pid}/children").read().split()
    except OSError:
        return []
    return [c for c in children if os.path.exists(f"/proc/{c}/comm") and open(f"/proc/{c}/comm").read().strip() == "sh"]


# The labels a person reads in each language for backup.tar, besides what the catalogue says of the pieces.
LANGUAGE_MENUS = {
    "en": ["Open With zorvik", "Extract Here", "Extract into backup/", "Compress",
           'Compress "backup.tar.zip"', "Other Archive Formats"],
    "de": ["Mit zorvik öffnen", "Hier entpacken", "Entpacken nach backup/", "In Archiv packen",
           'In Archiv packen "backup.tar.zip"', "Weitere Archivformate"],
}
LANGUAGE_SUBMENUS = {
    "en": ["Install rar to Create RAR Archives…", 'Compress "backup.tar.7z"'],
    "de": ["rar installieren, um RAR-Archive zu erstellen …", 'In Archiv packen "backup.tar.7z"'],
}


def language_story(run, language):
    tr = run.tr

    def menu_in_language():
        run.folder = run.main
        untranslated = [i for i in list(LABEL_IDS) + [TIP_EXTRACT, TIP_HERE, TIP_COMPRESS, TIP_RAR, TIP_7Z]
                        if tr(i) == i and not (language == "en" and i == "Extract Here")]
        check(not untranslated, f"the {language} catalogue leaves {untranslated} untranslated")
        menu = run.open_menu(["backup.tar"], settled=True)
        entries = run.visible(menu)
        ours = run.ours(entries)
        expect_items(run, ours, LANGUAGE_MENUS[language], f"{language}, one .tar")
        check_access_keys(entries, ours, f"{language}, one .tar")
        check_tooltips(run, ours, [tr(TIP_EXTRACT), tr(TIP_HERE), tr(TIP_HERE), tr(TIP_COMPRESS), tr(TIP_COMPRESS),
                                   tr(TIP_EXTRACT)])
        sub = run.open_submenu(ours[5])
        shot = run.shoot(f"menu-{language}")
        expect_items(run, sub, LANGUAGE_SUBMENUS[language], f"{language} submenu")
        check_access_keys(sub, sub, f"{language} submenu")
        for e in ours + sub:
            check(run.icon_shown(shot, e), f"no icon shown beside {e.label!r} ({shot})")
        check_tooltips(run, sub, [tr(TIP_RAR), tr(TIP_7Z)])
        if language != "en":
            # Nemo's list of extensions, written by its helper program: our name, and what we do in
            # the desktop's language.
            listing = subprocess.run(["/usr/lib/x86_64-linux-gnu/nemo/nemo-extensions-list"], capture_output=True,
                                     text=True, env=run.session.nemo_env, timeout=60).stdout.splitlines()
            want = f"NEMO_EXTENSION:::NemoZorvik:::nemo-zorvik:::{tr(DESCRIPTION)}"
            check(want in listing, f"Nemo's list of extensions shows {listing}, expected {want!r}")
            return
        # The install offer while the package index is slow: the window shows that it works.
        view = run.a11y.view(run.session.frame())
        vx, vy, vw, vh = run.a11y.extents(view)
        spot = (vx + vw - 40, vy + vh - 40)  # empty space of the file list
        display = run.session.env["DISPLAY"]
        offer = sub[0]
        log_mark = os.path.getsize(run.session.nemo_log)
        run.session.click(*run.a11y.center(offer.acc))
        wait_for(lambda: run.a11y.popup(run.pid) is None, 10, "the menu to close after the click")
        run.session.hover(*spot)
        time.sleep(0.3)
        busy = cursor_now(display)
        # Picked again, impatiently, while the search runs: one offer all the same.
        menu = run.open_menu(["backup.tar"])
        again = run.open_submenu(run.ours(run.visible(menu))[5])[0]
        run.session.click(*run.a11y.center(again.acc))
        wait_for(lambda: run.a11y.popup(run.pid) is None, 10, "the menu to close after the second click")
        open(run.index_gate, "w").close()
        texts = wait_for(lambda: nemo_alert(run), 30, "the dialog saying rar cannot be installed")
        run.shoot("rar-not-found-en")
        # Its accessible name is the kind of message, not the window title.
        check(tr("Not find in source") in texts[1:], f"the dialog shows {texts}, expected {tr('Not find in source')!r}")
        run.session.key("Return")
        wait_for(lambda: nemo_alert(run) is None, 10, "the dialog to close")
        # A search that a second pick had started would be running still, or have noted its start.
        wait_for(lambda: not searching_shells(run.pid), 30, "the package-index search to end")
        with open(run.index_searches) as f:
            searches = len(f.read().splitlines())
        check(searches == 1, f"two picks of the offer searched the package index {searches} times")
        check(nemo_alert(run) is None, "a second dialog came after the first")
        with open(run.session.nemo_log, "rb") as f:
            f.seek(log_mark)
            said = f.read().decode(errors="replace")
        check(INDEX_SAYS not in said, "the package-index search wrote into Nemo's output: " + said)
        run.session.hover(*spot)
        time.sleep(0.3)
        after = cursor_now(display)
        check(busy is not None and busy != after,
              "the cursor over Nemo's window did not change while the package index was searched")
        # Moved away and back: what the window shows of its own, not a picture the server kept.
        run.session.hover(spot[0] - 200, spot[1] - 100)
        run.session.hover(*spot)
        time.sleep(0.3)
        check(cursor_now(display) == after, "the cursor over Nemo's window is not the one from before")

    return (f"{language}: the menu in the {language} catalogue" +
            (", the busy cursor during a slow package index" if language == "en" else ""), menu_in_language)


def built_with_asan(module):
    dyn = subprocess.run(["readelf", "-d", module], capture_output=True, text=True).stdout
    return "[libasan.so" in dyn


def locale_env(builddir, locales):
    """The UTF-8 `locales` (e.g. "zh_CN"): the machine's if it has them, else generated into the build tree."""
    have = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split()
    missing = [loc for loc in locales if f"{loc}.utf8" not in have and f"{loc}.UTF-8" not in have]
    if not missing:
        return {}
    locpath = os.path.join(builddir, "tests", "e2e", "locale")
    for loc in locales:
        target = os.path.join(locpath, f"{loc}.UTF-8")
        if not os.path.exists(os.path.join(target, "LC_MESSAGES")):
            os.makedirs(locpath, exist_ok=True)
            r = subprocess.run(["localedef", "-i", loc, "-f", "UTF-8", target], capture_output=True, text=True)
            if r.returncode not in (0, 1):  # 1: warnings only
                raise Failure(f"localedef {loc}.UTF-8 failed: " + r.stderr)
    return {"LOCPATH": locpath}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--mode", choices=["build", "installed"], required=True)
    p.add_argument("--builddir", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--src", required=True)
    args = p.parse_args()
    # A stop from outside (meson's timeout) still stops Nemo and the servers in order.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    t0 = time.monotonic()
    module = os.path.join(subprocess.run(["pkg-config", "--variable=extensiondir", "libnemo-extension"],
                                         capture_output=True, text=True).stdout.strip(), "libnemo-zorvik.so")
    if os.path.exists(module) and built_with_asan(module):
        # Nemo is not instrumented: the runtime would have to be preloaded, and Nemo 5.6 then hangs
        # at start in glibc's gettext lock. The sanitizers cover the module in the host tests instead.
        print("e2e: SKIP: the module is built with AddressSanitizer, which Nemo cannot load")
        return 77
    run = Run(args)
    failed_setup = None
    try:
        hint = " (is the package installed?)" if args.mode == "installed" else ""
        for path in (module, EXTRACT_ICON, COMPRESS_ICON):
            if not os.path.exists(path):
                raise Failure(f"no {path}{hint}")
        run.start_nemo(run.main, "nemo.log")
        for name, fn in stories(run):
            run.story(name, fn)
        run.session.stop_nemo()

        mo = "/usr/share/locale/zh_CN/LC_MESSAGES/zorvik.mo"
        if not os.path.exists(mo):
            run.results.append(("zh_CN: Chinese labels with both icons", False, f"no catalogue at {mo}", 0))
            print(f"e2e: FAIL zh_CN: no catalogue at {mo}")
        else:
            with open(mo, "rb") as f:
                run.catalog = gettext.GNUTranslations(f)
            env = dict(run.nemo_env, LANG="zh_CN.UTF-8", LANGUAGE="zh_CN",
                       **locale_env(args.builddir, ["zh_CN"]))
            run.start_nemo(run.main, "nemo-zh_CN.log", env=env)
            run.story(*zh_story(run))
            run.session.stop_nemo()

        # An English desktop (no LANGUAGE: en_US falls back to the en catalogue), and a German one.
        for language, lang, language_var in (("en", "en_US.UTF-8", None), ("de", "de_DE.UTF-8", "de")):
            mo = f"/usr/share/locale/{language}/LC_MESSAGES/zorvik.mo"
            name = language_story(run, language)[0]
            if not os.path.exists(mo):
                run.results.append((name, False, f"no catalogue at {mo}", 0))
                print(f"e2e: FAIL {name}: no catalogue at {mo}")
                continue
            with open(mo, "rb") as f:
                run.catalog = gettext.GNUTranslations(f)
            env = dict(run.nemo_env, LANG=lang, LANGUAGE=language_var, **locale_env(args.builddir, [lang[:5]]))
            run.start_nemo(run.main, f"nemo-{language}.log", env=env)
            run.story(*language_story(run, language))
            run.session.stop_nemo()
    except (Failure, Timeout) as e:
        failed_setup = str(e)
    except Exception:
        failed_setup = traceback.format_exc()
    finally:
        run.session.close()

    logs = os.path.join(args.out, "logs")
    for log in ("nemo.log", "nemo-locked.log", "nemo-trash.log", "nemo-no-zorvik.log",
                "nemo-stalled-output.log", "nemo-two-windows.log", "nemo-zh_CN.log", "nemo-en.log", "nemo-de.log"):
        path = os.path.join(logs, log)
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                bad = [ln.rstrip() for ln in f if "CRITICAL" in ln or ("zorvik" in ln.lower() and "WARNING" in ln)]
            if bad:
                run.results.append((f"no GLib criticals or warnings of ours in {log}", False, "\n".join(bad), 0))
    main_log = os.path.join(logs, "nemo.log")
    if os.path.exists(main_log) and not failed_setup and not os.environ.get("ZV_E2E_ONLY"):
        with open(main_log, errors="replace") as f:
            lines = set(f.read().splitlines())
        # Written whatever DEBUG holds: the label name (the folder's own name for several files) and
        # the open handler's command text.
        want = ["...dir...name....photos.zip", f"...dir...name....{MAIN}",
                f"EXEC: zorvik  '{uri(os.path.join(run.main, 'photos.zip'))}'"]
        missing = [w for w in want if w not in lines]
        run.results.append(("the trace lines on Nemo's standard output", not missing,
                            f"missing from logs/nemo.log: {missing}", 0))
    passed = sum(1 for r in run.results if r[1])
    failed = len(run.results) - passed
    if failed_setup:
        print("e2e: the run stopped early:\n    " + failed_setup.replace("\n", "\n    "))
        failed += 1
    print(f"e2e: {time.monotonic() - t0:.1f} s in Nemo; screenshots in {args.out}")
    for name, ok, why, secs in run.results:
        print(f"  {'ok  ' if ok else 'FAIL'} {name}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
