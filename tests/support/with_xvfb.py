#!/usr/bin/python3
"""with_xvfb.py [--size WIDTHxHEIGHT] PROGRAM [ARG...]

The one way the tests, the package story and the demo start an X server of their own.

As a program: runs PROGRAM on a private Xvfb display that lives exactly as long as it does, and exits
with its status (128 + N when signal N ended it); a stop signal to the wrapper goes on to PROGRAM.
As a module: `start_xvfb` for a session that runs several programs on one display (session.py).
"""

import os
import signal
import subprocess
import sys
import tempfile


def start_xvfb(log, width=1280, height=1024, private_socket=False):
    """Starts Xvfb with its output appended to the file `log`; gives (process, display) once it accepts
    clients. -displayfd: the server picks a free display itself and writes its number when it is ready.
    `private_socket`: the caller gave the server a /tmp/.X11-unix of its own (a private mount
    namespace), so no lock file is needed, and none is left in the machine's /tmp."""
    r, w = os.pipe()
    argv = ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24",
            "-nolisten", "tcp", "-noreset", "+extension", "XTEST", "-dpi", "96"]
    if private_socket:
        argv.append("-nolock")
    with open(log, "ab") as out:
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                pass_fds=(w,))
    os.close(w)
    with os.fdopen(r) as f:
        number = f.readline().strip()  # empty when the server ended without one
    if not number.isdigit():
        proc.kill()
        proc.wait()
        raise RuntimeError(f"Xvfb did not start: see {log}")
    return proc, ":" + number


def stop_xvfb(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def main(argv):
    width, height = 1280, 1024
    if len(argv) >= 2 and argv[0] == "--size":
        width, height = (int(n) for n in argv[1].split("x"))
        argv = argv[2:]
    if not argv:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    fd, log = tempfile.mkstemp(prefix="xvfb-", suffix=".log")
    os.close(fd)
    try:
        try:
            server, display = start_xvfb(log, width, height)
        except RuntimeError as e:
            with open(log, errors="replace") as f:
                sys.stderr.write(f"with_xvfb.py: {e}\n{f.read()}")
            return 1
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)  # the program must use the private display, never a desktop's
        try:
            child = subprocess.Popen(argv, env=env)
            for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                signal.signal(sig, lambda s, _frame: child.send_signal(s))
            status = child.wait()
        finally:
            stop_xvfb(server)
        return status if status >= 0 else 128 - status
    finally:
        os.unlink(log)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
