"""The stand-in's desktop entry puts it in the file manager's "Open With" list of every archive type it reads.

desktop_entry_test.py DESKTOP_FILE ZORVIK

Each case makes a small archive with the command-line tools, lets GIO guess its type from name and contents as
Nemo does, and asks GIO for the applications of that type with only our entry installed (in a private data
folder, indexed by update-desktop-database, as the package's trigger does): the entry must be among them,
and the built program must then really list that archive. Every type the entry names must be a type of the
MIME database, or an alias of one (shared-mime-info 2.4 made some older names aliases, which GIO still
matches), never a misspelling, which no file would ever match.
"""

import bz2
import gzip
import lzma
import os
import shutil
import subprocess
import sys
import tempfile

import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

ENTRY = "zorvik-standin.desktop"
MEMBER = "notes.txt"
TEXT = b"a line of notes\n"


def bsdtar(*options):
    return lambda path: subprocess.run(["bsdtar", *options, "-cf", path, MEMBER], check=True)


def compressed(opener):
    def make(path):
        with opener(path, "wb") as f:
            f.write(TEXT)
    return make


# (file name, how it is made, a name the listing shows)
CASES = [
    ("photos.zip", bsdtar("--format=zip"), MEMBER),
    ("photos.7z", bsdtar("--format=7zip"), MEMBER),
    ("backup.tar", bsdtar("--format=ustar"), MEMBER),
    ("backup.tar.gz", bsdtar("-z"), MEMBER),
    ("backup.tar.bz2", bsdtar("-j"), MEMBER),
    ("backup.tar.xz", bsdtar("-J"), MEMBER),
    ("backup.tar.zst", bsdtar("--zstd"), MEMBER),
    ("backup.tar.lzma", bsdtar("--lzma"), MEMBER),
    ("backup.tar.lz", bsdtar("--lzip"), MEMBER),
    ("backup.tar.lz4", bsdtar("--lz4"), MEMBER),
    ("backup.tar.Z", bsdtar("-Z"), MEMBER),
    ("files.cpio", bsdtar("--format=cpio"), MEMBER),
    ("disc.iso", bsdtar("--format=iso9660"), MEMBER),
    ("library.a", bsdtar("--format=ar"), MEMBER),
    ("package.deb", bsdtar("--format=ar"), MEMBER),
    ("bundle.xar", bsdtar("--format=xar"), MEMBER),
    # One compressed file: the listing shows the name it unpacks to.
    ("notes.txt.gz", compressed(gzip.open), "notes.txt"),
    ("notes.txt.bz2", compressed(bz2.open), "notes.txt"),
    ("notes.txt.xz", compressed(lzma.open), "notes.txt"),
    ("notes.txt.lzma", compressed(lambda p, m: lzma.open(p, m, format=lzma.FORMAT_ALONE)), "notes.txt"),
]


def main():
    desktop_file, zorvik = sys.argv[1], os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="zv-desktop-")
    failures = []
    try:
        apps = os.path.join(work, "data", "applications")
        os.makedirs(apps)
        shutil.copy(desktop_file, os.path.join(apps, ENTRY))
        subprocess.run(["update-desktop-database", apps], check=True)
        # GIO leaves out an entry whose program is not on PATH: the one on PATH here is the built one.
        bindir = os.path.join(work, "bin")
        os.makedirs(bindir)
        os.symlink(zorvik, os.path.join(bindir, "zorvik"))
        os.environ["PATH"] = bindir + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        os.environ["XDG_DATA_DIRS"] = os.path.join(work, "data") + ":/usr/share"
        os.environ["XDG_DATA_HOME"] = os.path.join(work, "home-data")
        os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "home-config")
        os.environ["XDG_CONFIG_DIRS"] = os.path.join(work, "config")

        try:
            entry = Gio.DesktopAppInfo.new_from_filename(os.path.join(apps, ENTRY))
        except TypeError:  # GIO gives no entry for a file it cannot use, or whose program is not on PATH
            entry = None
        if entry is None:
            print(f"FAIL: GIO does not take {desktop_file} as an application starting zorvik")
            return 1
        registered = set(Gio.content_types_get_registered())
        for t in entry.get_supported_types():
            # The database's list holds the types it calls by their own name; GIO compares after unaliasing.
            if t not in registered and not any(Gio.content_type_equals(t, r) for r in registered):
                failures.append(f"the entry names {t}, which the MIME database does not know as a type")

        samples = os.path.join(work, "samples")
        os.makedirs(samples)
        with open(os.path.join(samples, MEMBER), "wb") as f:
            f.write(TEXT)
        for name, make, shown in CASES:
            path = os.path.join(samples, name)
            cwd = os.getcwd()
            os.chdir(samples)
            try:
                make(path)
            finally:
                os.chdir(cwd)
            with open(path, "rb") as f:
                head = f.read(65536)
            ctype, _uncertain = Gio.content_type_guess(name, head)
            offered = [a.get_id() for a in Gio.AppInfo.get_recommended_for_type(ctype)]
            if ENTRY not in offered:
                failures.append(f"{name} ({ctype}): not offered, GIO offers {offered}")
                continue
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            r = subprocess.run([zorvik, path], capture_output=True, text=True, env=env, timeout=60)
            listed = [ln.split("  ")[-1] for ln in r.stdout.splitlines()]
            if r.returncode != 0 or shown not in listed:
                failures.append(f"{name} ({ctype}): offered, but zorvik exits {r.returncode} and lists "
                                f"{listed} (expected {shown}); it wrote: {r.stderr.strip()}")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for f in failures:
        print("FAIL:", f)
    print(f"{len(CASES)} archive types checked, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
