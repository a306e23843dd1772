"""The demo in Nemo: with a screen, opens Nemo on the sample folder for the user; without one, does the
same under Xvfb, right-clicks an archive (and then a folder with a file), prints our items as read from
the real menu through AT-SPI, picks "Extract Here" on the archive so that the stand-in zorvik extracts it,
and writes screenshots (the last one shows the extracted files beside the archive).

Started by tools/demo.sh inside private namespaces that show the build's module to Nemo.
Run with Debian's /usr/bin/python3.
"""

import argparse
import gettext
import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from fixtures import ours, shown  # noqa: E402
from session import ModuleNotLoaded, ProgramDialog, Session, Timeout, wait_for  # noqa: E402

# The labels as this session's language shows them: the module's catalogues stand where it binds
# its text domain, inside the demo's namespace as on an installed machine.
_catalogue = gettext.translation("zorvik", "/usr/share/locale", fallback=True)


def tr(msgid):
    return shown(_catalogue.gettext(msgid))


def show(session, folder, names, shot):
    menu = session.context_menu(names, folder)
    items = ours(session.visible_items(menu), tr)
    print(f"\nRight click on {' and '.join(names)}: our items in Nemo's menu")
    if not items:
        print("  (none)")
    sub = []
    for e in items:
        if e.is_submenu:
            sub = session.open_submenu(e)
    session.screenshot(shot)
    for e in items:
        print(f"  {e.label}" + ("  >" if e.is_submenu else ""))
        if e.is_submenu:
            for s in sub:
                print(f"      {s.label}")
    print(f"  screenshot: {shot}")
    session.close_menu()
    return items


def extract_here(session, folder, archive, zorvik, shot):
    """Picks "Extract Here" on `archive` and waits until the stand-in has put its files beside it."""
    with zipfile.ZipFile(os.path.join(folder, archive)) as z:
        tops = sorted({n.split("/")[0] for n in z.namelist()})
    # Entries loose at the top come out in a folder named after the archive.
    if len(tops) > 1:
        tops = [os.path.splitext(archive)[0]]
    menu = session.context_menu([archive], folder)
    entry = next((e for e in ours(session.visible_items(menu), tr) if e.label == tr("Extract Here")), None)
    if entry is None:
        raise RuntimeError(f"no \"Extract Here\" in the menu of {archive}")
    session.click(*session.a11y.center(entry.acc))
    wait_for(lambda: session.a11y.popup(session.nemo.pid) is None, 10, "the menu to close")
    failed_shot = os.path.splitext(shot)[0] + "-failed.png"
    session.wait_for_program(zorvik, lambda: set(tops) <= set(os.listdir(folder)), 30,
                             f"zorvik to extract {archive}", shot=lambda: session.screenshot(failed_shot))
    wait_for(lambda: all(session.a11y.file_cell(session.frame(), n) for n in tops), 15,
             "Nemo to list the extracted files")
    session.screenshot(shot)
    print(f"\n\"Extract Here\" on {archive}: zorvik put {', '.join(tops)} beside it")
    print(f"  screenshot: {shot}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sample", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--shots", required=True)
    p.add_argument("--zorvik-dir", required=True, help="put first on PATH: the stand-in archive manager")
    p.add_argument("--display", help="the user's display: open Nemo there and wait until it is closed")
    args = p.parse_args()

    env = dict(os.environ)
    env["PATH"] = args.zorvik_dir + ":" + env.get("PATH", "/usr/bin:/bin")
    os.makedirs(args.shots, exist_ok=True)
    # Headless, the screen is the window's size, so that every screenshot is all desktop.
    session = Session(os.path.join(args.work, "session"), os.path.join(args.shots, "logs"),
                      width=1000, height=640, display=args.display, base_env=env)
    try:
        try:
            session.start_nemo(args.sample, geometry="1000x640+40+40" if args.display else "1000x640+0+0")
        except ModuleNotLoaded as e:
            print("demo: " + str(e), file=sys.stderr)
            return 1
        if args.display:
            print(f"demo: Nemo is open on {args.sample}: right-click the archives and files there."
                  " Close the window to end the demo.")
            session.nemo.wait()
            session.nemo = None
            return 0
        found = show(session, args.sample, ["holiday_photos.zip"], os.path.join(args.shots, "archive-menu.png"))
        show(session, args.sample, ["documents", "notes.txt"], os.path.join(args.shots, "files-menu.png"))
        if not found:
            print("demo: our items are missing from the menu", file=sys.stderr)
            return 1
        zorvik = os.path.join(args.zorvik_dir, "zorvik")
        if not os.access(zorvik, os.X_OK):
            print(f"demo: no stand-in zorvik at {zorvik}: nothing extracted", file=sys.stderr)
            return 1
        try:
            extract_here(session, args.sample, "holiday_photos.zip", zorvik,
                         os.path.join(args.shots, "extracted.png"))
        except (ProgramDialog, Timeout, RuntimeError) as e:
            print(f"demo: {e}", file=sys.stderr)
            return 1
        return 0
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
