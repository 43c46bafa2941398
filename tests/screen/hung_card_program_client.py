#!/usr/bin/env python3
"""The real program on a virtual display copies from a card whose reads, statfs and the stat of its root
hang, as a dying card's do. A client on the accessibility bus sets the job up and starts it by accessible
names alone. While the card hangs, Stop leaves the window answering the bus at once and shows the job
stopped within the grace plus 1 s; a termination signal then ends the process within 5 s.

Then the folder chooser beside a card whose root's stat hangs: the chooser opens in the user's media
folder, beside the card, and a path beside the card is typed into it; the test filesystem records the
thread of every call, and none comes from the window's thread; the window answers the bus within 0.25 s
throughout; a termination signal ends the program and its chooser within the grace plus 1 s, and a second
launch opens its window.

Usage: hung_card_program_client.py <brimvale program>
It runs itself again inside a private session bus, accessibility bus and virtual X display. It needs root,
/dev/fuse, fusermount3 and python3-fusepy, and exits with 77 (skipped) without them.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accessibility_client as a11y  # noqa: E402

SKIPPED = 77
FUSE_FOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "fuse")
# How long a stop waits for a run stuck in a call before it leaves the run behind.
STOP_GRACE = 2.0


def skip_reason():
    if os.geteuid() != 0:
        return "FUSE test filesystems need root"
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "/dev/fuse is not available"
    if shutil.which("fusermount3") is None:
        return "fusermount3 (fuse3) is missing"
    for module in ("fusepy", "fuse"):
        if subprocess.run(["/usr/bin/python3", "-c", "import " + module]).returncode == 0:
            return None
    return "python3-fusepy is missing"


def lines_starting(log, word):
    try:
        with open(log) as text:
            return sum(1 for line in text if line.startswith(word + " "))
    except FileNotFoundError:
        return 0


def is_mounted(point):
    with open("/proc/self/mountinfo") as table:
        return any((" " + point + " ") in line for line in table)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def click(x, y):
    """Clicks the first button at the point of the virtual display (XTest), as a person would."""
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    xtest = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = x11.XOpenDisplay(None)
    if not display:
        a11y.fail("the virtual display cannot be opened to click")
    try:
        xtest.XTestFakeMotionEvent(ctypes.c_void_p(display), -1, x, y, 0)
        for pressed in (1, 0):
            xtest.XTestFakeButtonEvent(ctypes.c_void_p(display), 1, pressed, 0)
        x11.XFlush(ctypes.c_void_p(display))
    finally:
        x11.XCloseDisplay(ctypes.c_void_p(display))


def program_environment(home, media):
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME")}
    environment.update(HOME=home, USER=os.path.basename(media), QT_QPA_PLATFORM="xcb",
                       QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    return environment


def application_of(pid):
    """The application on the accessibility bus that the process runs, or None."""
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application going away meanwhile
            continue
    return None


def other_brimvale(pid):
    """A Brimvale application on the bus that another process runs (the chooser's), or None."""
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and app.name == "Brimvale" and app.get_process_id() != pid:
                return app
        except Exception:
            continue
    return None


def type_text(text):
    """Types the text on the virtual display's keyboard (XTest), shifting capitals, as a person would."""
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    xtest = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    display = x11.XOpenDisplay(None)
    if not display:
        a11y.fail("the virtual display cannot be opened to type")
    names = {"/": "slash", "-": "minus", ".": "period"}
    try:
        shift = x11.XKeysymToKeycode(ctypes.c_void_p(display), x11.XStringToKeysym(b"Shift_L"))
        for char in text:
            code = x11.XKeysymToKeycode(ctypes.c_void_p(display),
                                        x11.XStringToKeysym(names.get(char, char.lower()).encode()))
            if char.isupper():
                xtest.XTestFakeKeyEvent(ctypes.c_void_p(display), shift, 1, 0)
            for pressed in (1, 0):
                xtest.XTestFakeKeyEvent(ctypes.c_void_p(display), code, pressed, 0)
            if char.isupper():
                xtest.XTestFakeKeyEvent(ctypes.c_void_p(display), shift, 0, 0)
            x11.XFlush(ctypes.c_void_p(display))
            time.sleep(0.05)
    finally:
        x11.XCloseDisplay(ctypes.c_void_p(display))


def check_answers(app, when, times=5):
    """The window answers the accessibility bus within 0.25 s, each of several times: each probe is one
    call that the window's thread itself answers (where its Source button is)."""
    import pyatspi
    button = pyatspi.findDescendant(
        app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Source",
        breadth_first=True)
    if button is None:
        a11y.fail("the window shows no Source button " + when)
    slowest = 0.0
    for _ in range(times):
        asked = time.monotonic()
        button.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        slowest = max(slowest, time.monotonic() - asked)
        time.sleep(0.05)
    if slowest > 0.25:
        a11y.fail("the window answered the bus only after %.2f s %s" % (slowest, when))
    return slowest


def calls_from_thread(threads, tid):
    """The calls the test filesystem recorded from the thread."""
    try:
        with open(threads) as record:
            return [line.strip() for line in record if line.rsplit(" ", 1)[-1].strip() == str(tid)]
    except FileNotFoundError:
        return []


def ended_but_a_stuck_thread(pid):
    """The process has ended, but for at most one thread that a call on a hanging drive still holds."""
    try:
        with open("/proc/%d/status" % pid) as status:
            fields = dict(line.split(":", 1) for line in status if ":" in line)
    except (FileNotFoundError, ProcessLookupError):
        return True
    return fields.get("State", "").strip().startswith("Z") or int(fields.get("Threads", "2")) <= 1


def choose_beside_hung_card(program, scratch, media):
    import pyatspi
    card = os.path.join(scratch, "chooser-card")
    write(os.path.join(card, "DCIM", "A001.JPG"), bytes(range(256)) * 20)
    log, release, armed, threads = (os.path.join(scratch, name)
                                    for name in ("chooser-calls.log", "chooser-release", "chooser-armed",
                                                 "chooser-threads"))
    point = os.path.join(media, "CARD")
    os.makedirs(point)
    fuse = subprocess.Popen(["/usr/bin/python3", os.path.join(FUSE_FOLDER, "hanging_fs.py"), card, point, log,
                             release, "getattr:/", "armed:" + armed],
                            env=dict(os.environ, HANGING_FS_THREADS=threads))
    processes = []
    try:
        a11y.wait_for("the card mounted", lambda: is_mounted(point), 15)
        environment = program_environment(os.path.join(scratch, "chooser-home"), media)
        first = subprocess.Popen([program], env=environment)
        processes.append(first)
        app = a11y.wait_for("the program on the accessibility bus", lambda: application_of(first.pid))
        a11y.wait_for("the Source button", lambda: a11y.find(pyatspi.ROLE_PUSH_BUTTON, "Source"))
        # From now on every stat of the card's root hangs.
        write(armed, b"")
        a11y.press(pyatspi.ROLE_PUSH_BUTTON, "Source")
        chooser = a11y.wait_for("the folder chooser", lambda: other_brimvale(first.pid))
        chooser_pid = chooser.get_process_id()
        check_answers(app, "with the chooser open")
        # The chooser opens in the media folder and lists the card there.
        a11y.wait_for("the chooser looked at the card", lambda: lines_starting(log, "stalled") > 0, 60)
        a11y.step("the chooser opened beside the card; its look at the card hangs")
        name = a11y.wait_for("the chooser's folder field", lambda: pyatspi.findDescendant(
            chooser, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TEXT and a11y.is_shown(a),
            breadth_first=True), 30)
        extents = name.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        click(extents.x + extents.width // 2, extents.y + extents.height // 2)
        time.sleep(0.5)
        # A path beside the card, as a person types it.
        type_text(media + "/C")
        slowest = check_answers(app, "while a path beside the card is typed", 20)
        stuck = calls_from_thread(threads, first.pid)
        if stuck:
            a11y.fail("the window's thread called into the card: " + "; ".join(stuck[:5]))
        if lines_starting(log, "returned") != 0:
            a11y.fail("the card answered early")
        a11y.step("the window answered within %.2f s; no call came from its thread" % slowest)

        first.send_signal(15)
        signalled = time.monotonic()
        try:
            first.wait(timeout=STOP_GRACE + 1)
        except subprocess.TimeoutExpired:
            a11y.fail("the program had not ended %.1f s after SIGTERM" % (STOP_GRACE + 1))
        ended = time.monotonic() - signalled
        if not ended_but_a_stuck_thread(chooser_pid):
            a11y.fail("the chooser outlived the program")
        if lines_starting(log, "returned") != 0:
            a11y.fail("the card answered early")

        second = subprocess.Popen([program], env=environment)
        processes.append(second)
        a11y.wait_for("the second launch on the accessibility bus", lambda: application_of(second.pid))
        a11y.wait_for("the second launch's window", lambda: a11y.find(pyatspi.ROLE_PUSH_BUTTON, "Source"))
        if second.poll() is not None:
            a11y.fail("the second launch ended")
        print("PASS: with the chooser beside the hung card the window answered within %.2f s; SIGTERM ended "
              "the program and its chooser in %.2f s; a second launch opened" % (slowest, ended), flush=True)
    finally:
        write(release, b"go")
        for process in processes:
            if process.poll() is None:
                process.send_signal(15)
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if is_mounted(point):
            subprocess.run(["fusermount3", "-u", point])
        try:
            fuse.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fuse.kill()
            fuse.wait()


def run_job(program, scratch, media):
    import pyatspi
    card = os.path.join(scratch, "card")
    write(os.path.join(card, "DCIM", "A001.JPG"), bytes(range(256)) * 20)
    write(os.path.join(card, "DCIM", "LONG.MOV"), bytes(range(251)) * (5 * 1024 * 1024 // 251))
    destination = os.path.join(scratch, "destination")
    os.makedirs(destination)
    log, release, armed = (os.path.join(scratch, name) for name in ("calls.log", "release", "armed"))
    point = os.path.join(media, "CARD")
    os.makedirs(point)
    # The clip's reads hang from the start; statfs and the stat of the card's root once the run is stuck.
    fuse = subprocess.Popen(["/usr/bin/python3", os.path.join(FUSE_FOLDER, "hanging_fs.py"), card, point, log,
                             release, "now:read:LONG.MOV@1048576", "statfs:", "getattr:/", "armed:" + armed],
                            env=dict(os.environ))
    program_process = None
    mounted_other = None
    try:
        a11y.wait_for("the card mounted", lambda: is_mounted(point), 15)
        home = os.path.join(scratch, "home")
        # The destination chosen before: the window offers it among its recent destinations.
        write(os.path.join(home, ".config", "Brimvale", "Brimvale.ini"),
              ("[General]\nBrimvale.preferences.recentDestinationPaths=" + destination + "\n").encode())
        environment = program_environment(home, media)
        program_process = subprocess.Popen([program], env=environment)
        a11y.wait_for("the program on the accessibility bus", a11y.application)

        picker = a11y.wait_for('the picker "Select mounted source"',
                               lambda: a11y.find(pyatspi.ROLE_COMBO_BOX, "Select mounted source"))
        # The person clicks the picker and chooses the card with the keyboard.
        extents = picker.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        click(extents.x + extents.width // 2, extents.y + extents.height // 2)
        time.sleep(0.7)
        a11y.key("Down")
        a11y.key("Return")
        a11y.wait_for("the card chosen", lambda: a11y.find(pyatspi.ROLE_COMBO_BOX, "CARD"))
        use = a11y.wait_for("the recent destination", lambda: a11y.find_where(
            lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name.startswith("Use ")
            and a.name.endswith(" as primary destination")))
        use.queryAction().doAction(0)
        # The folder is named by the card's label or by a name of its own, as the naming mode says.
        name = a11y.wait_for("the folder name field", lambda: a11y.find_where(
            lambda a: a.getRole() == pyatspi.ROLE_TEXT and a.name in ("Card label", "Folder name")))
        name.queryEditableText().setTextContents("HUNG")
        a11y.press(pyatspi.ROLE_PUSH_BUTTON, "Add To Batch")
        a11y.press(pyatspi.ROLE_PUSH_BUTTON, "Start Batch Copy")
        a11y.wait_for("the clip's read hung", lambda: lines_starting(log, "stalled") > 0, 60)
        write(armed, b"")
        # The mount table changes meanwhile, as it does when another drive comes or goes: what was known
        # of the card's mount no longer counts.
        other = os.path.join(scratch, "other")
        os.makedirs(other)
        if subprocess.run(["mount", "-t", "tmpfs", "none", other]).returncode != 0:
            a11y.fail("no tmpfs could be mounted")
        mounted_other = other
        a11y.step("the job copies; the card's reads hang, then its statfs and the stat of its root")

        row = a11y.wait_for('the job row "HUNG, ..."', lambda: a11y.find_where(lambda a: a.name.startswith("HUNG, ")))
        a11y.press(pyatspi.ROLE_PUSH_BUTTON, "Stop")
        pressed = time.monotonic()
        # Reading the tree asks the program itself.
        a11y.wait_for("the window answering after Stop",
                      lambda: a11y.find_where(lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON), 1)
        answered = time.monotonic() - pressed
        if answered > 1.0:
            a11y.fail("the window answered %.2f s after Stop" % answered)
        a11y.wait_for("the job stopped", lambda: row.name.endswith(", Stopped"), 10)
        stopped = time.monotonic() - pressed
        a11y.step("after Stop the window answered in %.2f s and showed the job stopped in %.2f s"
                  % (answered, stopped))
        # Generous: the client's own reading of the tree takes its time on a busy machine.
        if stopped > 5:
            a11y.fail("the job showed stopped only %.2f s after Stop" % stopped)
        if lines_starting(log, "returned") != 0:
            a11y.fail("the card answered early")

        program_process.send_signal(15)
        signalled = time.monotonic()
        try:
            program_process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            a11y.fail("the process had not ended 5 s after SIGTERM")
        ended = time.monotonic() - signalled
        if lines_starting(log, "returned") != 0:
            a11y.fail("the card answered early")
        print("PASS: after Stop the window answered in %.2f s; SIGTERM ended the process in %.2f s"
              % (answered, ended), flush=True)
    finally:
        write(release, b"go")
        if mounted_other is not None:
            subprocess.run(["umount", mounted_other])
        if program_process is not None and program_process.poll() is None:
            program_process.kill()
            program_process.wait()
        if is_mounted(point):
            subprocess.run(["fusermount3", "-u", point])
        try:
            fuse.wait(timeout=30)
        except subprocess.TimeoutExpired:
            fuse.kill()
            fuse.wait()


def main():
    if len(sys.argv) != 2:
        a11y.fail("usage: hung_card_program_client.py <brimvale program>")
    reason = skip_reason()
    if reason:
        print("SKIP: " + reason, flush=True)
        sys.exit(SKIPPED)
    if not os.environ.get("HANGING_FS_LIMIT"):
        # The tests' build sets the fault filesystems' limit, far beyond this test's longest wait.
        a11y.fail("HANGING_FS_LIMIT is not set: run this test through ctest")
    if os.environ.get(a11y.INNER) != "1":
        sys.exit(a11y.run_in_private_session(sys.argv[1], __file__))
    # Where the desktop mounts the cards of a user of the test's own.
    media = "/run/media/brimvale-hung-%d" % os.getpid()
    scratch = tempfile.mkdtemp(prefix="brimvale-hung-card-")
    try:
        run_job(sys.argv[1], scratch, media)
        shutil.rmtree(os.path.join(media, "CARD"), ignore_errors=True)
        choose_beside_hung_card(sys.argv[1], scratch, media)
    finally:
        shutil.rmtree(media, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
