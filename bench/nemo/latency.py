"""Time from a right click on N selected files until Nemo shows its context menu, in a real Nemo.

Run by nemo_latency.sh inside private namespaces, once for each module (none, ours, one that adds the
same items and does nothing else). Prints one line: module, files, the median and the range of the
clicks in seconds, each from the right click until the menu is on the accessibility bus.
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from session import Session, wait_for  # noqa: E402

work, label, count, clicks, module = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
folder = os.path.join(work, "files")
os.makedirs(folder)
kinds = [".zip", ".7z", ".tar.gz", ".tar", ".txt", ".jpg", ".pdf", ".odt"]
for i in range(count):
    open(os.path.join(folder, f"file_{i:06d}{kinds[i % 8]}"), "w").close()

s = Session(os.path.join(work, "session"), os.path.join(work, "logs"), base_env=dict(os.environ, LANG="C.UTF-8"))
try:
    s.start_nemo(folder, needs_module=False, log_name=f"nemo-{label}.log")
    if module != "none" and "/" + os.path.basename(module) not in s.nemo_maps():
        raise SystemExit(f"Nemo did not load {module}: see {s.nemo_log}")
    frame = s.frame()

    def status():
        for a in s.a11y.walk(s.frame(), prune=lambda a: a.get_role_name() in ("tree table", "menu bar")):
            if a.get_role_name() == "status bar":
                return a.get_name() or ""
        return ""

    # Nemo lists a large folder in steps: all of it first, then all of it selected.
    listed = (f"{count} items", f"{count:,} items")
    wait_for(lambda: status().startswith(listed), 600, f"the {count} files listed")
    # A row near the top of the list: every row is selected below, so any one of them will do.
    view = wait_for(lambda: s.a11y.view(frame), 60, "the file list")
    vx, vy, vw, vh = wait_for(lambda: (lambda e: e if e[0] >= 0 and e[3] > 0 else None)(s.a11y.extents(view)),
                              120, "the file list on the screen")
    x, y = vx + 80, vy + 50
    s.click(x, y)
    s.key("ctrl+a")
    wanted = (f"{count} items selected", f"{count:,} items selected")
    try:
        wait_for(lambda: status().startswith(wanted), 120, f"{count} files selected")
    except Exception:
        s.screenshot(os.path.join(work, "..", "selected.png"))
        raise SystemExit(f"the status bar says {status()!r}, not {wanted[0]!r}")
    times = []
    for _ in range(clicks):
        time.sleep(1)
        start = time.monotonic()
        s.click(x, y, button=3)
        wait_for(lambda: s.a11y.popup(s.nemo.pid) is not None, 120, "the context menu", interval=0.01)
        times.append(time.monotonic() - start)
        s.close_menu()
    print(f"{label:<12}{count:>8}{statistics.median(times):>10.2f}{min(times):>8.2f}{max(times):>8.2f}", flush=True)
finally:
    s.close()
