"""A private desktop session in which a real Nemo runs and can be driven like a person would.

Xvfb, a D-Bus session bus, the accessibility bus and Nemo, each started here with its own HOME and XDG
folders, read back through AT-SPI and driven with the real pointer and keyboard (xdotool). Every wait is
for a condition, bounded in time; every process started here is stopped by `Session.close`.

Run with Debian's /usr/bin/python3 (pyatspi and the GObject bindings come from Debian's packages).
"""

import gettext
import os
import shutil
import signal
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
gi.require_version("Gio", "2.0")
from gi.repository import Atspi, Gio  # noqa: E402  (nothing connects to a bus before A11y is made)

from with_xvfb import start_xvfb  # noqa: E402

# Roles are compared by value: their names change between releases of the accessibility libraries (a
# push button is "push button" up to at-spi2-core 2.52 and "button" after it).
Role = Atspi.Role


class Timeout(Exception):
    pass


_pumps = []


def pump_events():
    """Lets the AT-SPI client library take in the events it was sent (new applications, windows)."""
    for p in _pumps:
        p()


def wait_for(condition, timeout, what, interval=0.05):
    """Polls `condition` until it gives a true value, which is returned; raises Timeout after `timeout` s."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        pump_events()
        try:
            value = condition()
            if value:
                return value
        except Exception as e:  # AT-SPI objects vanish while a menu closes: try again
            last_error = e
        if time.monotonic() > deadline:
            extra = f" (last error: {last_error})" if last_error else ""
            raise Timeout(f"timed out after {timeout:g} s waiting for {what}{extra}")
        time.sleep(interval)


def nemo_text(text, env):
    """`text` as Nemo shows it in the language that `env` gives it, as gettext picks it."""
    loc = env.get("LC_ALL") or env.get("LC_MESSAGES") or env.get("LANG") or "C"
    languages = [loc]
    if env.get("LANGUAGE") and loc.split(".")[0] not in ("C", "POSIX"):
        languages = env["LANGUAGE"].split(":") + languages
    return gettext.translation("nemo", languages=languages, fallback=True).gettext(text)


def shown_name(path):
    """The name of the file at `path` (bytes) as Nemo shows it: GLib's display name, which marks a name
    that is not valid UTF-8."""
    info = Gio.File.new_for_path(path).query_info(Gio.FILE_ATTRIBUTE_STANDARD_DISPLAY_NAME,
                                                  Gio.FileQueryInfoFlags.NOFOLLOW_SYMLINKS, None)
    return info.get_display_name()


class ModuleNotLoaded(RuntimeError):
    """Nemo showed its window without our module in its process."""


class ProgramDialog(RuntimeError):
    """A program started from the menu shows a dialog that waits for a click (an error, a question)."""


def running(exe):
    """The processes, not yet exited, that run the program file `exe` (a zombie has no program left)."""
    real = os.path.realpath(exe)
    pids = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                if os.readlink(f"/proc/{d}/exe") == real:
                    pids.append(int(d))
            except OSError:
                pass
    return pids


def stop_running(exe, grace=5.0):
    """Stops every process of `exe`: a stop first (answered like Cancel), a kill after `grace` s."""
    pids = running(exe)
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        try:
            wait_for(lambda: not running(exe), grace, f"{os.path.basename(exe)} to stop")
            return pids
        except Timeout:
            pids = running(exe)
    return pids


def _stop(proc, grace=5.0):
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(grace)


# Nemo's GSettings, in the keyfile backend's syntax: the list view exposes every file as a table cell with
# its name, and no thumbnailer or extra process is started behind the test's back.
NEMO_SETTINGS = """\
[org/nemo/preferences]
default-folder-viewer='list-view'
show-image-thumbnails='never'
show-hidden-files=false

[org/nemo/window-state]
start-with-sidebar=true
maximized=false
"""

GTK_SETTINGS = """\
[Settings]
gtk-menu-images=1
gtk-enable-animations=0
gtk-cursor-blink=0
gtk-theme-name=Adwaita
gtk-icon-theme-name=Adwaita
"""


class Session:
    """One private desktop: X server, session bus, accessibility bus; Nemo on demand."""

    def __init__(self, root, logs, width=1280, height=800, display=None, base_env=None):
        self.root = root
        self.logs = logs
        self.width, self.height = width, height
        self.procs = []
        self.nemo = None
        self.nemo_log = None
        os.makedirs(logs, exist_ok=True)
        home = os.path.join(root, "home")
        runtime = os.path.join(root, "runtime")
        for d in (home, runtime):
            os.makedirs(d, exist_ok=True)
        os.chmod(runtime, 0o700)
        keep = ("PATH", "LANG", "LANGUAGE", "LC_ALL", "LOCPATH", "ZV_RECORD_FILE", "TZ")
        src = base_env if base_env is not None else os.environ
        self.env = {k: v for k, v in src.items() if k in keep}
        self.env.update({
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_CURRENT_DESKTOP": "X-Cinnamon",
            "GSETTINGS_BACKEND": "keyfile",
            "GTK_OVERLAY_SCROLLING": "0",
            "NO_AT_BRIDGE": None,
            "GTK_MODULES": None,
        })
        self.env.setdefault("LANG", "C.UTF-8")
        self.env = {k: v for k, v in self.env.items() if v is not None}
        self._write(os.path.join(self.env["XDG_CONFIG_HOME"], "gtk-3.0", "settings.ini"), GTK_SETTINGS)
        self._write(os.path.join(self.env["XDG_CONFIG_HOME"], "glib-2.0", "settings", "keyfile"),
                    NEMO_SETTINGS)
        for d in ("XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[d], exist_ok=True)
        if display:  # the user's own display (the demo with a screen)
            self.env["DISPLAY"] = display
            cookie = src.get("XAUTHORITY") or os.path.join(src.get("HOME", "/nonexistent"), ".Xauthority")
            if os.path.exists(cookie):
                self.env["XAUTHORITY"] = cookie
        else:
            self._start_x()
        self._start_bus()
        self._start_a11y()
        self.a11y = A11y(self.env)

    # ---- processes -------------------------------------------------------------------------------------

    @staticmethod
    def _write(path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def _spawn(self, argv, log_name, env=None, output=None, **kw):
        """Starts `argv` with its output and errors in the log `log_name`, or its standard output on the
        descriptor `output` and only its errors in the log."""
        log = open(os.path.join(self.logs, log_name), "ab")
        p = subprocess.Popen(argv, env=env or self.env, stdout=log if output is None else output,
                             stderr=subprocess.STDOUT if output is None else log,
                             stdin=subprocess.DEVNULL, **kw)
        log.close()
        self.procs.append(p)
        return p

    def _start_x(self):
        # ZV_SESSION_PRIVATE_X: the caller gives the server a private /tmp/.X11-unix and network
        # namespace, so nothing of it is left in the machine's /tmp even if the whole test is killed.
        private = os.environ.get("ZV_SESSION_PRIVATE_X") == "1"
        log = os.path.join(self.logs, "xvfb.log")
        self.xvfb, self.env["DISPLAY"] = start_xvfb(log, self.width, self.height, private_socket=private)
        self.procs.append(self.xvfb)

    def _start_bus(self):
        r, w = os.pipe()
        sock = os.path.join(self.env["XDG_RUNTIME_DIR"], "bus")
        self.bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                f"--address=unix:path={sock}", f"--print-address={w}"],
                               "dbus.log", pass_fds=(w,))
        os.close(w)
        with os.fdopen(r) as f:
            address = f.readline().strip()  # printed once the bus listens
        if not address:
            raise RuntimeError("dbus-daemon did not start: see " + os.path.join(self.logs, "dbus.log"))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _name_has_owner(self, name):
        out = subprocess.run(["dbus-send", "--session", "--print-reply=literal",
                              "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                             env=self.env, capture_output=True, text=True, timeout=10)
        return out.returncode == 0 and "true" in out.stdout

    def _start_a11y(self):
        launcher = next((p for p in ("/usr/libexec/at-spi-bus-launcher",
                                     "/usr/lib/at-spi2-core/at-spi-bus-launcher") if os.path.exists(p)),
                        None)
        if launcher is None:
            raise RuntimeError("at-spi-bus-launcher not found (package at-spi2-core)")
        # Started before any GTK program, inside the same session bus, so that Nemo finds the bus at once.
        self.a11y_launcher = self._spawn([launcher, "--launch-immediately"], "at-spi.log")
        wait_for(lambda: self._name_has_owner("org.a11y.Bus"), 20, "the accessibility bus")

    # ---- Nemo ------------------------------------------------------------------------------------------

    def start_nemo(self, folder, env=None, geometry="1000x640+0+0", log_name="nemo.log", title=None,
                   needs_module=True, output=None):
        """Starts Nemo on `folder` (a path or URI) and waits until its window lists the folder.

        One Nemo per folder: moving an open window elsewhere (--existing-window) makes Nemo 5.6 emit a GTK
        critical of its own when it quits, which would hide ours. A test that only drops files into
        Nemo's window passes needs_module=False. `output`, a descriptor, becomes Nemo's standard output
        in place of the log. Nemo is started by its full path: `env` may give it a PATH without it.
        """
        if self.nemo is not None:
            self.stop_nemo()
        full = dict(self.env)
        full.update(env or {})
        full = {k: v for k, v in full.items() if v is not None}
        self.nemo_env = full
        self.a11y.list_view = nemo_text("List View", full)
        self.nemo_log = os.path.join(self.logs, log_name)
        # Nemo's standard output goes to a file, fully buffered: the module flushes each trace line
        # itself, so the lines reach the log as they are written, also when Nemo does not exit normally.
        self.nemo = self._spawn([self.nemo_program(), "--no-desktop", f"--geometry={geometry}", folder],
                                log_name, env=full, output=output)
        app = wait_for(lambda: self.a11y.app(self.nemo.pid), 60, "Nemo on the accessibility bus")
        title = title or os.path.basename(folder.rstrip("/")) or "File System"
        frame = wait_for(lambda: self.a11y.frame(self.nemo.pid, title), 30, f"a window showing {title}")
        wait_for(lambda: self.a11y.view(frame) is not None, 30, f"the file list of {title}")
        # Nemo goes on without a module it cannot load: every later check would only see our items missing.
        if needs_module and "/libnemo-zorvik.so" not in self.nemo_maps():
            raise ModuleNotLoaded(f"Nemo did not load libnemo-zorvik.so: see {self.nemo_log}")
        return app

    def nemo_program(self):
        program = shutil.which("nemo", path=self.env["PATH"])
        if program is None:
            raise RuntimeError(f"no nemo on {self.env['PATH']}")
        return program

    def open_window(self, folder, geometry, title=None):
        """Opens a second window of the running Nemo on `folder`, as a person starting nemo again does,
        and waits until it lists the folder."""
        subprocess.run([self.nemo_program(), f"--geometry={geometry}", folder], env=self.nemo_env, timeout=30,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        title = title or os.path.basename(folder.rstrip("/"))
        frame = wait_for(lambda: self.a11y.frame(self.nemo.pid, title), 30, f"a window showing {title}")
        wait_for(lambda: self.a11y.view(frame) is not None, 30, f"the file list of {title}")

    def nemo_alive(self):
        return self.nemo is not None and self.nemo.poll() is None

    def stop_nemo(self):
        if self.nemo is None:
            return
        if self.nemo.poll() is None:
            try:
                subprocess.run([self.nemo_program(), "--quit"], env=self.nemo_env, timeout=30,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.nemo.wait(15)
            except subprocess.TimeoutExpired:
                _stop(self.nemo)
        self.nemo = None

    def nemo_maps(self):
        """The files mapped into Nemo's process: tells which modules it really loaded."""
        try:
            with open(f"/proc/{self.nemo.pid}/maps") as f:
                return f.read()
        except OSError:
            return ""

    # ---- the context menu, opened as a person opens it ---------------------------------------------------

    def frame(self, title=None):
        """Nemo's window (the one of that `title`, when several show)."""
        app = self.a11y.app(self.nemo.pid) if self.nemo_alive() else None
        if app is None:
            raise RuntimeError("Nemo is gone (crashed?): see " + str(self.nemo_log))
        for w in self.a11y.children(app):
            if w.get_role() == Role.FRAME and self.a11y.showing(w) and title in (None, w.get_name()):
                return w
        raise RuntimeError("Nemo shows no window" + (f" titled {title}" if title else ""))

    def close_menu(self):
        if self.a11y.popup(self.nemo.pid) is not None:
            self.key("Escape")
            wait_for(lambda: self.a11y.popup(self.nemo.pid) is None, 10, "the menu to close")

    def status_text(self):
        """What Nemo's status bar says now, or None."""
        bars = lambda a: a.get_role() in (Role.TREE_TABLE, Role.MENU_BAR)
        for a in self.a11y.walk(self.frame(), prune=bars):
            if a.get_role() == Role.STATUS_BAR:
                return a.get_name()
        return None

    def wait_status_settled(self, names):
        """Waits until the status bar tells of the selection `names` with the folder's free space: Nemo
        writes that message once its own queries end, over whatever the bar shows then (the tooltip of
        the menu item under the pointer included)."""
        parts = [nemo_text("Free space: %s", self.nemo_env).split("%s")[0]]
        if len(names) == 1:
            parts.append(nemo_text('"%s" selected', self.nemo_env) % names[0])
        try:
            wait_for(lambda: all(p in (self.status_text() or "") for p in parts), 30,
                     f"Nemo's status bar to tell of {names} and the free space")
        except Timeout as e:
            raise Timeout(f"{e}: it says {self.status_text()!r}, expected {parts}") from None

    def context_menu(self, names, folder, settled=False, title=None):
        """Selects `names` of `folder` (click, then ctrl+click) in the window of that `title` and
        right-clicks the last one. `names` are the files' names as Nemo shows them.

        Gives the context menu once it shows, after checking that exactly these files are selected.
        With `settled`, the right click waits until Nemo's status bar tells of the selection, so that
        the bar shows the tooltips of the menu's items from then on.
        """
        self.close_menu()
        a = self.a11y
        cell = self.select(names, folder, title)
        if settled:
            self.wait_status_settled(names)
        self.click(*a.center(cell), button=3)
        menu = wait_for(lambda: a.popup(self.nemo.pid), 15, "the context menu")
        wait_for(lambda: self.shown_items(menu), 10, "the menu's items")
        self.check_selection(names, folder, title)
        return menu

    def select(self, names, folder, title=None):
        """Selects `names` of `folder` (click, then ctrl+click) in the window of that `title`; gives the
        cell of the last one."""
        frame = self.frame(title)
        a = self.a11y
        cells = [wait_for(lambda n=n: a.file_cell(frame, n), 20, f"the file {n} in the list") for n in names]
        for i, c in enumerate(cells):
            self.click(*a.center(c), modifier="ctrl" if i else None)
        wait_for(lambda: all(a.selected(a.file_cell(frame, n)) for n in names), 10, f"the selection of {names}")
        self.check_selection(names, folder, title)
        return cells[-1]

    def check_selection(self, names, folder, title=None):
        """Raises unless exactly `names` of `folder` are selected in the window of that `title`."""
        a = self.a11y
        present = {shown_name(os.path.join(os.fsencode(folder), n)) for n in os.listdir(os.fsencode(folder))}
        selected = {x.get_name() for x in a.walk(a.view(self.frame(title)))
                    if x.get_role() == Role.TABLE_CELL and x.get_name() in present and a.selected(x)}
        if selected != set(names):
            raise RuntimeError(f"the selection is {sorted(selected)}, not {sorted(names)}")

    def menubar_menu(self, name, title=None):
        a = self.a11y
        bars = [x for x in a.walk(self.frame(title)) if x.get_role() == Role.MENU_BAR and a.showing(x)]
        menu = next((m for bar in bars for m in a.children(bar) if m.get_name() == name), None)
        if menu is None:
            raise RuntimeError(f"no menu {name!r} in the menu bar")
        return menu

    def open_menubar_menu(self, name, title=None):
        """Opens the menu `name` of the menu bar of the window of that `title`; gives its entries once
        every one that is meant to show does."""
        menu = self.menubar_menu(name, title)
        self.click(*self.a11y.center(menu))
        return wait_for(lambda: self.shown_items(menu), 10, f"the menu {name}")

    def close_menubar_menu(self, name, title=None):
        menu = self.menubar_menu(name, title)
        self.key("Escape")
        wait_for(lambda: not any(self.a11y.showing(e.acc) for e in self.a11y.items(menu)), 10,
                 f"the menu {name} to close")

    def visible_items(self, menu):
        return [e for e in self.a11y.items(menu) if self.a11y.showing(e.acc)]

    def shown_items(self, menu):
        """The entries of `menu` once every one that is meant to show (visible) is on screen, else None.
        The accessibility client learns of each item's showing from an event of its own, so a menu just
        popped up may seem for a moment to hold only some of its items."""
        entries = self.a11y.items(menu)
        shown = [e for e in entries if self.a11y.showing(e.acc) and self.a11y.extents(e.acc)[2] > 1]
        meant = [e for e in entries if self.a11y.visible(e.acc)]
        return shown if shown and len(shown) == len(meant) else None

    def open_submenu(self, entry):
        """Hovers a submenu's item; gives the submenu's entries once every one of them shows."""
        self.hover(*self.a11y.center(entry.acc))
        return wait_for(lambda: self.shown_items(entry.acc), 10, f"the submenu of {entry.label}")

    # ---- programs that the menu items start ------------------------------------------------------------

    def dialogs_of(self, exe):
        """The texts of the dialogs that processes of `exe` show now, one text per dialog."""
        pids = set(running(exe))
        texts = []
        for app in self.a11y.apps():
            if app.get_process_id() not in pids:
                continue
            for w in self.a11y.children(app):
                if w.get_role() in (Role.ALERT, Role.DIALOG, Role.FILE_CHOOSER) and self.a11y.showing(w):
                    words = [a.get_name() for a in self.a11y.walk(w)
                             if a.get_role() in (Role.LABEL, Role.PUSH_BUTTON) and a.get_name()]
                    texts.append(f"{w.get_name() or w.get_role_name()}: " + " | ".join(words))
        return texts

    def wait_for_program(self, exe, done, timeout, what, shot=None):
        """Waits until `done()` holds and no process of `exe` runs any more, so that its work is whole.

        A dialog of that program ends the wait at once (nobody is there to click it), and so does the
        timeout; either way `shot()` (if given) saves the screen and gives its path, and the program is
        stopped before the error is raised.
        """
        seen = []

        def finished():
            seen[:] = self.dialogs_of(exe)
            if seen:
                return True
            return not running(exe) and done()

        def give_up():
            path = shot() if shot else None
            stop_running(exe)
            return f" (screenshot {path})" if path else ""
        try:
            wait_for(finished, timeout, what)
        except Timeout as e:
            raise Timeout(f"{e}{give_up()}") from None
        if seen:
            raise ProgramDialog(f"waiting for {what}, {os.path.basename(exe)} showed a dialog: "
                                + "; ".join(seen) + give_up())

    # ---- input and output ------------------------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *map(str, args)], env=self.env, check=True, timeout=20)

    def click(self, x, y, button=1, modifier=None):
        if modifier:
            self.xdotool("mousemove", x, y, "keydown", modifier, "click", button, "keyup", modifier)
        else:
            self.xdotool("mousemove", x, y, "click", button)

    def hover(self, x, y):
        self.xdotool("mousemove", x, y)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def close(self):
        try:
            self.stop_nemo()
        finally:
            for p in reversed(self.procs):
                _stop(p)


class A11y:
    """What AT-SPI shows of Nemo."""

    def __init__(self, env):
        for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            os.environ[k] = env[k]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        import pyatspi
        self.Atspi = Atspi
        self.pyatspi = pyatspi
        from gi.repository import GLib
        context = GLib.MainContext.default()

        def pump():
            for _ in range(1000):  # bounded: an idle source may keep the context busy for ever
                if not context.iteration(False):
                    break
        _pumps.append(pump)
        self.desktop = pyatspi.Registry.getDesktop(0)
        # Every name an accessible took, as its events tell: a text that shows only for a moment (a
        # status bar's message that the program writes over at once) is still seen.
        self.names_taken = []

        def on_name(event):
            value = event.any_data if isinstance(event.any_data, str) else None
            self.names_taken.append(value if value is not None else event.source.get_name())
        pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
        # The accessible name of Nemo's list view, in the language of the Nemo started last.
        self.list_view = "List View"

    def apps(self):
        return [a for a in self.desktop if a is not None]

    def app(self, pid):
        for a in self.desktop:
            if a is not None and a.get_process_id() == pid:
                return a
        return None

    @staticmethod
    def children(acc):
        n = acc.get_child_count()
        out = []
        for i in range(n):
            c = acc.get_child_at_index(i)
            if c is not None:
                out.append(c)
        return out

    def walk(self, acc, prune=None):
        stack = [acc]
        while stack:
            a = stack.pop()
            yield a
            if prune and prune(a):
                continue
            stack.extend(reversed(self.children(a)))

    def showing(self, acc):
        return acc.get_state_set().contains(self.Atspi.StateType.SHOWING)

    def visible(self, acc):
        return acc.get_state_set().contains(self.Atspi.StateType.VISIBLE)

    def selected(self, acc):
        return acc.get_state_set().contains(self.Atspi.StateType.SELECTED)

    def first_showing(self, nodes, role, name):
        """The first of nodes with this role and name that is on screen, or None."""
        for a in nodes:
            if a.get_role() == role and a.get_name() == name and self.showing(a):
                return a
        return None

    def frame(self, pid, title):
        app = self.app(pid)
        return None if app is None else self.first_showing(self.children(app), Role.FRAME, title)

    def view(self, frame):
        """The list view's table, once it shows the folder."""
        bars = lambda a: a.get_role() in (Role.MENU_BAR, Role.TOOL_BAR)
        return self.first_showing(self.walk(frame, prune=bars), Role.TREE_TABLE, self.list_view)

    def file_cell(self, frame, name):
        view = self.view(frame)
        return None if view is None else self.first_showing(self.walk(view), Role.TABLE_CELL, name)

    def extents(self, acc):
        e = acc.get_extents(self.Atspi.CoordType.SCREEN)
        return e.x, e.y, e.width, e.height

    def center(self, acc):
        x, y, w, h = self.extents(acc)
        return x + w // 2, y + h // 2

    def popup(self, pid):
        """The context menu that shows now, or None."""
        app = self.app(pid)
        if app is None:
            return None
        for w in self.children(app):
            if w.get_role() == Role.WINDOW and self.showing(w):
                for m in self.children(w):
                    if m.get_role() == Role.MENU and self.showing(m):
                        return m
        return None

    def items(self, menu):
        """The entries of a menu in their order: (label as shown, tooltip, accessible)."""
        out = []
        for c in self.children(menu):
            if c.get_role() in (Role.MENU_ITEM, Role.MENU, Role.CHECK_MENU_ITEM, Role.RADIO_MENU_ITEM):
                out.append(MenuEntry(c.get_name(), c.get_description(), c, self))
        return out


class MenuEntry:
    def __init__(self, label, tooltip, acc, a11y):
        self.label, self.tooltip, self.acc, self.a11y = label, tooltip, acc, a11y

    @property
    def is_submenu(self):
        return self.acc.get_role() == Role.MENU

    def submenu_items(self):
        return self.a11y.items(self.acc)

    def __repr__(self):
        return f"<{self.label!r}>"
