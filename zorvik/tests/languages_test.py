"""Under German and Chinese, no English sentence comes out of the stand-in: its usage, its failures with
their details, the entries it leaves out and the reasons the system gives, without a display.

Usage: python3 languages_test.py ZORVIK LOCALE_TREE LOCALEDIR

The program reads its catalogues where it binds its text domain (LOCALEDIR); in a private mount namespace
the build's catalogues (LOCALE_TREE) stand there. Each language is chosen through its generated locale.
What the program writes is searched for English words once the names it quotes, the paths, the options
and the archive library's own words (which may follow a translated sentence, set apart) are taken out.
"""

import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

SKIP = 77
# Words of English sentences, as they stand inside one, that neither German nor Chinese text holds (a
# German "Archive" is German; the usage's "ARCHIVE" is the name of an operand, as typed).
ENGLISH = {"the", "is", "cannot", "be", "been", "could", "not", "it", "its", "of", "with", "from", "there",
           "which", "this", "that", "has", "are", "no", "nothing", "archive", "archives", "folder", "file", "files",
           "entry", "entries", "extracted", "added", "made", "read", "written", "usage", "needs", "given", "window",
           "protected", "password", "damaged", "such", "directory", "denied"}
LANGUAGES = {
    # locale: the quotes around names, and how the sentence that sets the library's words apart begins
    "de_DE.UTF-8": ("„", "“", "(Die Archivbibliothek meldet auf Englisch:"),
    "zh_CN.UTF-8": ("“", "”", "（压缩库的英文提示："),
}


def english_words(text, quotes, library, is_english=ENGLISH.__contains__):
    """The English words left in `text` once what may stay English is taken out."""
    open_q, close_q, apart = quotes[0], quotes[1], library
    found = []
    for line in text.splitlines():
        if apart in line:
            line = line[:line.index(apart)]
        line = re.sub(re.escape(open_q) + ".*?" + re.escape(close_q), " ", line)
        line = re.sub(r'"[^"]*"', " ", line)  # a name the usage text shows as typed
        line = re.sub(r"(^|\s)zorvik:", " ", line)
        line = re.sub(r"--?[a-z][a-z-]*=?", " ", line)  # the options, as typed
        line = re.sub(r"\S*/\S*", " ", line)  # paths and URIs
        line = re.sub(r"\.[a-z0-9]+\b", " ", line)  # extensions
        found += [w for w in re.findall(r"[A-Za-z]+", line) if is_english(w)]
    return found


def fixtures(work):
    """Archives and files for each way the program can fail or leave something out."""
    paths = {}
    paths["garbage"] = os.path.join(work, "notes.zip")
    with open(paths["garbage"], "wb") as f:
        f.write(b"this is no archive at all\n" * 10)
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w:gz") as t:
        for n in range(20):
            blob = os.urandom(20000)
            info = tarfile.TarInfo(f"part{n}.bin")
            info.size = len(blob)
            t.addfile(info, io.BytesIO(blob))
    paths["truncated"] = os.path.join(work, "cut.tar.gz")
    with open(paths["truncated"], "wb") as f:
        f.write(data.getvalue()[: len(data.getvalue()) // 2])
    paths["hostile"] = os.path.join(work, "hostile.tar")
    with tarfile.open(paths["hostile"], "w") as t:
        for name, kind in (("../escape.txt", tarfile.REGTYPE), ("/etc/abs.txt", tarfile.REGTYPE),
                           ("dev", tarfile.CHRTYPE), ("ok.txt", tarfile.REGTYPE)):
            info = tarfile.TarInfo(name)
            info.type = kind
            t.addfile(info, io.BytesIO(b""))
    paths["good"] = os.path.join(work, "good.zip")
    with zipfile.ZipFile(paths["good"], "w") as z:
        z.writestr("a.txt", "alpha\n")
    paths["encrypted"] = os.path.join(work, "secret.zip")
    src = os.path.join(work, "secret.txt")
    with open(src, "w") as f:
        f.write("secret\n")
    subprocess.run(["bsdtar", "--options", "zip:encryption=zipcrypt", "--passphrase", "pw", "-a", "-cf",
                    paths["encrypted"], "-C", work, "secret.txt"], check=True)
    paths["a_file"] = src
    return paths


def cases(zorvik, p, work):
    out = os.path.join(work, "out")
    return [
        ("an unknown option", [zorvik, "--no-such-option"]),
        ("the usage", [zorvik, "--help"]),
        ("not an archive", [zorvik, p["garbage"], f"--extract-to={out}"]),
        ("a cut archive, with the library's words", [zorvik, p["truncated"], f"--extract-to={out}"]),
        ("entries left out for safety", [zorvik, p["hostile"], f"--extract-to={out}"]),
        ("a destination that is a file", [zorvik, p["good"], f"--extract-to={p['a_file']}"]),
        ("an archive type that is not written", [zorvik, p["a_file"], "--add-to", os.path.join(work, "x.foo")]),
        ("a file that does not exist", [zorvik, os.path.join(work, "missing.txt"), "--add-to",
                                        os.path.join(work, "y.zip")]),
        ("the compress dialog without a display", [zorvik, "--add", p["a_file"]]),
        ("a password and no window", [zorvik, p["encrypted"], f"--extract-to={out}"]),
        ("rar without the rar tool", [zorvik, p["a_file"], "--add-to", os.path.join(work, "z.rar")]),
    ]


def run(argv, locale):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "LANGUAGE")
           and not k.startswith("LC_")}
    env.update(LANG=locale, LC_ALL=locale, TZ="UTC")
    r = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
    return r.returncode, r.stdout + r.stderr


def inside(zorvik, tree, localedir):
    if not os.path.isdir(localedir):
        parent = localedir
        while not os.path.isdir(parent):
            parent = os.path.dirname(parent)
        if parent in ("/", "/usr", "/bin", "/lib", "/etc"):
            print(f"SKIP: no room to put the catalogues at {localedir}")
            return SKIP
        subprocess.run(["mount", "-t", "tmpfs", "zv-standin-locale", parent], check=True)
        os.makedirs(localedir)
    subprocess.run(["mount", "--bind", tree, localedir], check=True)
    available = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    work = tempfile.mkdtemp(prefix="zv-languages-")
    failures = 0
    try:
        p = fixtures(work)
        for locale, (open_q, close_q, apart) in LANGUAGES.items():
            if locale.lower().replace("utf-8", "utf8") not in available:
                print(f"FAIL: the locale {locale} is not generated (tools/install-deps.sh generates it)")
                failures += 1
                continue
            for what, argv in cases(zorvik, p, work):
                shutil.rmtree(os.path.join(work, "out"), ignore_errors=True)
                rc, english_text = run(argv, "C.UTF-8")
                rc2, text = run(argv, locale)
                left = english_words(text, (open_q, close_q), apart)
                if not text.strip() or text == english_text or left:
                    print(f"FAIL: {locale}, {what} (status {rc2}): English words {left} in:\n{text}")
                    failures += 1
                else:
                    print(f"ok: {locale}, {what}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    zorvik, tree, localedir = sys.argv[1:]
    if shutil.which("bsdtar") is None:
        print("SKIP: bsdtar is not installed")
        return SKIP
    if os.environ.get("ZV_LANGUAGES_INSIDE") == "1":
        return inside(zorvik, tree, localedir)
    argv = ["unshare", "--mount", "--propagation", "private"]
    if os.getuid() != 0:
        argv.append("--map-root-user")
    probe = subprocess.run(argv + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print(f"SKIP: {' '.join(argv)} true: {probe.stderr.strip()}")
        return SKIP
    env = dict(os.environ, ZV_LANGUAGES_INSIDE="1")
    return subprocess.run(argv + [sys.executable, os.path.abspath(__file__), zorvik, tree, localedir],
                          env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
