#!/usr/bin/env python3
"""The real program on a virtual display copies from a card whose reads, statfs and the stat of its root
hang, as a dying card's do. A client on the accessibility bus sets the job up and starts it by accessible
names alone. While the card hangs, Stop leaves the window answering the bus at once and shows the job
stopped within the grace plus 1 s; a termination signal then ends the process within 5 s.

Then a day on the program over a card and a destination whose calls hang (every stat, statfs, listing,
open and read) while a user works, each test filesystem recording the thread of every call it receives.
The folder chooser opens beside the hanging card and a path beside the card is typed into it; a
termination signal ends the program and its chooser within the grace plus 1 s, and a second launch opens
its window. On that launch, with the card hanging through each step and then answering again: the card
chosen in the picker; the card and the destination chosen in the chooser, typed; the preflight details;
the preview opened and closed; Inspect Copy; Add To Batch, which shows that it waits and then that the
card does not answer, and adds the job once the card answers; the copy; Open Report and Reveal Copy with
the destination hanging, each told as a drive that does not answer; a drive mounted and unmounted beside
the card and a read-only overlay over one of its folders; Quit from the menu. After every step the
window answers the bus within 0.25 s, and no call of either drive ever came from the window's thread (the
program's main thread).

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


def application_where(test):
    """The first application on the accessibility bus that passes the test, or None."""
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        try:
            if app is not None and test(app):
                return app
        except Exception:  # an application going away meanwhile
            continue
    return None


def application_of(pid):
    """The application on the accessibility bus that the process runs, or None."""
    return application_where(lambda app: app.get_process_id() == pid)


def parent_of(pid):
    """The parent process of the process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return int(stat.read().rsplit(")", 1)[1].split()[1])
    except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
        return None


def chooser_of(pid):
    """The folder chooser that the program runs as a child process, on the accessibility bus, or None."""
    return application_where(lambda app: app.name == "Brimvale" and parent_of(app.get_process_id()) == pid)


def type_text(text):
    """Types the text on the virtual display's keyboard (XTest), shifting capitals, as a person would."""
    names = {"/": "slash", "-": "minus", ".": "period"}
    for char in text:
        symbol = names.get(char, char.lower())
        keys(*(("Shift_L", symbol) if char.isupper() else (symbol,)))
        time.sleep(0.05)


def check_answers(app, when, times=5):
    """The window answers the accessibility bus within 0.25 s, each of several times: each probe is one
    call that the window's thread itself answers (where its Source button is)."""
    import pyatspi
    source = pyatspi.findDescendant(
        app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Source",
        breadth_first=True)
    if source is None:
        a11y.fail("the window shows no Source button " + when)
    slowest = 0.0
    for _ in range(times):
        asked = time.monotonic()
        try:
            source.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        except Exception as error:  # noqa: BLE001 (the bus gave up waiting for the window's reply)
            a11y.fail("the window gave no answer after %.2f s %s: %s" % (time.monotonic() - asked, when, error))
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
    """The process has ended, but for threads that calls stuck in a hanging drive still hold: its main
    thread is gone, or only one thread is left."""
    try:
        with open("/proc/%d/status" % pid) as status:
            fields = dict(line.split(":", 1) for line in status if ":" in line)
    except (FileNotFoundError, ProcessLookupError):
        return True
    return fields.get("State", "").strip().startswith("Z") or int(fields.get("Threads", "2")) <= 1


def no_calls_from_window(drives, pid, when):
    """No call of the drives came from the window's thread: the main thread, whose id is the process's."""
    for drive in drives:
        stuck = drive.calls_from(pid)
        if stuck:
            a11y.fail("the window's thread called into %s %s: %s" % (drive.point, when, "; ".join(stuck[:5])))


def ends_within(process, ask, what, seconds=STOP_GRACE + 1):
    """The process ends within the seconds of being asked, but for threads that a call stuck in a hanging
    drive holds: the kernel lets no thread go while a drive holds a call it was sent. How long it took.
    The process is reaped once the drives answer."""
    ask()
    asked = time.monotonic()
    while not ended_but_a_stuck_thread(process.pid):
        if time.monotonic() - asked > seconds:
            a11y.fail("the program had not ended %.1f s after %s" % (seconds, what))
        time.sleep(0.02)
    return time.monotonic() - asked


class HangingDrive:
    """A drive whose chosen calls hang once it is armed, until it is released (the test filesystem
    hanging_fs.py), and that records the thread of every call it receives."""

    def __init__(self, scratch, name, point, stalls):
        self.point = point
        self.backing, self.log, self.release_file, self.armed, self.threads = (
            os.path.join(scratch, name + suffix) for suffix in ("-backing", ".log", "-release", "-armed",
                                                                 "-threads"))
        os.makedirs(self.backing, exist_ok=True)
        os.makedirs(point, exist_ok=True)
        self.process = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(FUSE_FOLDER, "hanging_fs.py"), self.backing, point, self.log,
             self.release_file, *stalls, "armed:" + self.armed],
            env=dict(os.environ, HANGING_FS_THREADS=self.threads))
        a11y.wait_for("the drive %s mounted" % name, lambda: is_mounted(point), 15)

    def arm(self):
        write(self.armed, b"")

    def release(self):
        """No call hangs from now on, and every call that hangs returns; then calls hang again once armed."""
        if os.path.exists(self.armed):
            os.remove(self.armed)
        write(self.release_file, b"go")
        a11y.wait_for("the calls stuck on %s returned" % self.point,
                      lambda: lines_starting(self.log, "returned") >= lines_starting(self.log, "stalled"), 30)
        os.remove(self.release_file)

    def stalled(self):
        return lines_starting(self.log, "stalled")

    def calls_from(self, tid):
        return calls_from_thread(self.threads, tid)

    def close(self):
        write(self.release_file, b"go")
        if is_mounted(self.point):
            subprocess.run(["fusermount3", "-u", self.point])
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def keys(*names):
    """Presses the keys together on the virtual display's keyboard (XTest), as a person holds a modifier."""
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
    try:
        codes = [x11.XKeysymToKeycode(ctypes.c_void_p(display), x11.XStringToKeysym(name.encode()))
                 for name in names]
        for code in codes:
            xtest.XTestFakeKeyEvent(ctypes.c_void_p(display), code, 1, 0)
        for code in reversed(codes):
            xtest.XTestFakeKeyEvent(ctypes.c_void_p(display), code, 0, 0)
        x11.XFlush(ctypes.c_void_p(display))
    finally:
        x11.XCloseDisplay(ctypes.c_void_p(display))


def shown_in(app, test):
    """The first shown, enabled accessible of the application that passes the test, or None."""
    import pyatspi
    return pyatspi.findDescendant(app, lambda a: a is not None and a11y.is_shown(a) and test(a),
                                  breadth_first=True)


def press_in(app, description, test):
    """Presses by its action, as a screen reader does, the shown control that passes the test."""
    target = a11y.wait_for(description + " to press", lambda: shown_in(app, test))
    action = target.queryAction()
    for index in range(action.nActions):
        if action.getName(index).lower() in ("press", "click", "toggle"):
            action.doAction(index)
            return
    a11y.fail(description + " has no press action")


def button(name):
    import pyatspi
    return lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == name


def click_on(accessible):
    import pyatspi
    extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    click(extents.x + extents.width // 2, extents.y + extents.height // 2)


def type_into_chooser(chooser, text):
    """Types the text into the chooser's folder field, as a person does."""
    import pyatspi
    field = a11y.wait_for("the chooser's folder field", lambda: shown_in(
        chooser, lambda a: a.getRole() == pyatspi.ROLE_TEXT), 30)
    click_on(field)
    time.sleep(0.5)
    type_text(text)


def choose_beside_hung_card(program, card, media, home, processes):
    """The chooser beside the card whose calls hang, then SIGTERM with the chooser open; the second launch
    opens. Both launches join the processes, which are reaped once the card answers."""
    import pyatspi
    environment = program_environment(home, media)
    first = subprocess.Popen([program], env=environment)
    processes.append(first)
    app = a11y.wait_for("the program on the accessibility bus", lambda: application_of(first.pid))
    a11y.wait_for("the Source button", lambda: shown_in(app, button("Source")))
    card.arm()
    press_in(app, '"Source"', button("Source"))
    chooser = a11y.wait_for("the folder chooser", lambda: chooser_of(first.pid))
    chooser_pid = chooser.get_process_id()
    check_answers(app, "with the chooser open")
    # The chooser opens in the media folder and looks at the card there.
    a11y.wait_for("the chooser looked at the card", lambda: card.stalled() > 0, 60)
    a11y.step("the chooser opened beside the card; its look at the card hangs")
    # A path beside the card, as a person types it.
    type_into_chooser(chooser, media + "/C")
    slowest = check_answers(app, "while a path beside the card is typed", 20)
    no_calls_from_window([card], first.pid, "while a path beside the card is typed")
    if lines_starting(card.log, "returned") != 0:
        a11y.fail("the card answered early")
    a11y.step("the window answered within %.2f s; no call came from its thread" % slowest)

    ended = ends_within(first, lambda: first.send_signal(15), "SIGTERM")
    if not ended_but_a_stuck_thread(chooser_pid):
        a11y.fail("the chooser outlived the program")
    if lines_starting(card.log, "returned") != 0:
        a11y.fail("the card answered early")

    second = subprocess.Popen([program], env=environment)
    processes.append(second)
    a11y.wait_for("the second launch on the accessibility bus", lambda: application_of(second.pid))
    a11y.wait_for("the second launch's window", lambda: shown_in(application_of(second.pid), button("Source")))
    if second.poll() is not None:
        a11y.fail("the second launch ended")
    print("PASS: with the chooser beside the hung card the window answered within %.2f s; SIGTERM ended "
          "the program and its chooser in %.2f s; a second launch opened" % (slowest, ended), flush=True)


class Day:
    """The steps of a day on the program over the drives; after each, the window answers the bus within
    0.25 s and no call of a drive came from the window's thread (the program's main thread)."""

    def __init__(self, process, drives):
        self.process = process
        self.app = application_of(process.pid)
        self.drives = drives
        self.slowest = 0.0

    def check(self, what):
        # A window stuck in a drive is named by its call before its silence on the bus.
        no_calls_from_window(self.drives, self.process.pid, what)
        self.slowest = max(self.slowest, check_answers(self.app, what))
        no_calls_from_window(self.drives, self.process.pid, what)

    def hung(self, drive, what, action, after=None, while_hung=None, reaches=True):
        """The step with the drive hanging (`while_hung` sees what the window tells meanwhile); then the
        drive answers again and `after` sees the outcome. A step that `reaches` the drive is checked once
        one of its calls hangs there."""
        drive.arm()
        stalled = drive.stalled()
        try:
            action()
        except Exception as error:  # noqa: BLE001 (the bus gave up waiting for the window's reply)
            no_calls_from_window(self.drives, self.process.pid, what)
            a11y.fail("the window gave no answer during %s: %s" % (what, error))
        if reaches:
            a11y.wait_for("a call of %s hanging in %s" % (what, drive.point), lambda: drive.stalled() > stalled)
        self.check(what + " (the drive hanging)")
        if while_hung is not None:
            while_hung()
            self.check(what + " (told while the drive hangs)")
        hung = drive.stalled() - stalled
        drive.release()
        if after is not None:
            after()
        self.check(what + " (the drive answering again)")
        a11y.step("%s: %d calls hung; the window answered; no call came from its thread" % (what, hung))


def live_day(program_process, card, destination):
    import pyatspi
    day = Day(program_process, [card, destination])
    app = day.app
    pid = program_process.pid

    def pick_card():
        picker = a11y.wait_for("the source picker", lambda: shown_in(
            app, lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX and a.name == "Select mounted source"))
        click_on(picker)
        time.sleep(0.7)
        a11y.key("Down")
        a11y.key("Return")
    day.hung(card, "choosing the card in the picker", pick_card, lambda: a11y.wait_for(
        "the card chosen", lambda: shown_in(app, lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX
                                            and a.name == "CARD")))

    def choose(control, path):
        def act():
            press_in(app, control, button(control))
            chooser = a11y.wait_for("the folder chooser", lambda: chooser_of(pid))
            type_into_chooser(chooser, path)
            a11y.key("Return")
        return act

    def chosen(path):
        def shown():
            return chooser_of(pid) is None and shown_in(
                app, lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.name == path)
        return lambda: a11y.wait_for('the chosen folder "%s"' % path, shown)
    day.hung(card, "choosing the card as source in the chooser", choose("Source", card.point),
             chosen(card.point))
    day.hung(card, "choosing the destination in the chooser beside the card",
             choose("Primary destination", destination.point), chosen(destination.point))

    def press(test, description):
        return lambda: press_in(app, description, test)
    day.hung(card, "the preflight details", press(
        lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name.startswith("Show preflight details"),
        "the preflight details button"), reaches=False)

    def preview():
        press_in(app, '"Open Media Preview"', button("Open Media Preview"))
        window = a11y.wait_for('the "Media Preview" window', lambda: shown_in(
            app, lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == "Media Preview"))
        day.check("with the preview open")
        click_on(window)
        keys("Control_L", "w")
        a11y.wait_for("the preview closed", lambda: shown_in(
            app, lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == "Media Preview") is None)
    day.hung(card, "opening and closing the preview", preview)

    def inspected():
        a11y.wait_for("the copy inspected", lambda: shown_in(app, lambda a: a.name == "0/2 matched"))
        press_in(app, '"Close Inspect Copy"', button("Close Inspect Copy"))
        a11y.wait_for("Inspect Copy closed", lambda: shown_in(
            app, lambda a: a.getRole() == pyatspi.ROLE_DIALOG and a.name == "Inspect Copy") is None)
    day.hung(card, "Inspect Copy", press(button("Inspect Copy"), '"Inspect Copy"'), inspected)

    def told_silent(name):
        """The alert that the drive of `name` does not answer shows; its OK closes it."""
        def see():
            text = '"%s" does not answer' % name
            a11y.wait_for("the alert that " + text, lambda: shown_in(app, lambda a: text in a.name))
            press_in(app, "the alert's OK", lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                     and a.name.replace("&", "") == "OK")
            a11y.wait_for("the alert closed", lambda: shown_in(app, lambda a: text in a.name) is None)
        return see

    field = a11y.wait_for("the folder name field", lambda: shown_in(
        app, lambda a: a.getRole() == pyatspi.ROLE_TEXT and a.name in ("Card label", "Folder name")))
    field.queryEditableText().setTextContents("DAY")
    # The press shows that it waits, and past its time says that the card does not answer; with the card
    # answering again, the next press adds the job.
    add = press(button("Add To Batch"), '"Add To Batch"')

    def waits_then_silent():
        a11y.wait_for('"Checking CARD…"', lambda: shown_in(app, lambda a: a.name == "Checking CARD…"))
        told_silent("CARD")()
    day.hung(card, "Add To Batch", add, while_hung=waits_then_silent)
    add()
    a11y.wait_for('the job row "DAY, ..."', lambda: shown_in(app, lambda a: a.name.startswith("DAY, ")))
    press_in(app, '"Start Batch Copy"', button("Start Batch Copy"))
    a11y.wait_for('the job row "DAY, Verified"', lambda: shown_in(app, lambda a: a.name == "DAY, Verified"))
    day.check("after the copy")
    day.hung(destination, "Open Report", press(button("Open Report for DAY"), '"Open Report for DAY"'),
             while_hung=told_silent("_BRIMVALE_COPY_REPORT.txt"))
    day.hung(destination, "Reveal Copy", press(button("Reveal Copy for DAY"), '"Reveal Copy for DAY"'),
             while_hung=told_silent("DAY"))

    # The card is a test filesystem, with no block device behind it: the program offers no eject for it.
    # A read-only overlay over a folder of the card sits beside it: looking at the overlay's root, as the
    # mount watcher does with each local mount, reaches into the card.
    stacked, other = (os.path.join(os.path.dirname(card.point), name) for name in ("STACK", "OTHER"))
    os.makedirs(stacked)
    os.makedirs(other)
    empty = tempfile.mkdtemp(prefix="brimvale-empty-")
    if subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                       "lowerdir=%s:%s" % (os.path.join(card.point, "DCIM"), empty), stacked]).returncode != 0:
        a11y.fail("no overlay over the card could be mounted")
    try:
        def mount_change():
            if subprocess.run(["mount", "-t", "tmpfs", "none", other]).returncode != 0:
                a11y.fail("no tmpfs could be mounted")
            day.check("with a drive mounted beside the card")
            subprocess.run(["umount", other], check=True)
        day.hung(card, "a drive mounted and unmounted beside the card and its overlay", mount_change)
    finally:
        subprocess.run(["umount", "-l", other], stderr=subprocess.DEVNULL)
        subprocess.run(["umount", "-l", stacked])
        os.rmdir(empty)

    card.arm()
    quit = a11y.wait_for('"Quit Brimvale" in the menu', lambda: pyatspi.findDescendant(
        app, lambda a: a is not None and a.getRole() == pyatspi.ROLE_MENU_ITEM and a.name == "Quit Brimvale"))
    ended = ends_within(program_process, lambda: quit.queryAction().doAction(0), "Quit")
    no_calls_from_window(day.drives, pid, "through the day")
    print("PASS: through a day over the hanging card the window answered within %.2f s after every step; "
          "no call of the card or the destination came from the window's thread; Quit ended the program "
          "in %.2f s" % (day.slowest, ended), flush=True)


def day(program, scratch, media):
    card = HangingDrive(scratch, "card", os.path.join(media, "CARD"),
                        ["getattr:", "statfs:", "readdir:", "open:", "read:"])
    write(os.path.join(card.backing, "DCIM", "A001.JPG"), bytes(range(256)) * 20)
    write(os.path.join(card.backing, "DCIM", "B002.JPG"), bytes(range(256)) * 40)
    # The destination is a drive of its own that can hang too; its path is typed, so plain letters.
    destination = HangingDrive(scratch, "destination", "/tmp/brimvale-destination-%d" % os.getpid(),
                               ["getattr:", "statfs:", "readdir:", "open:"])
    processes = []
    try:
        choose_beside_hung_card(program, card, media, os.path.join(scratch, "home"), processes)
        # What the ended chooser left stuck on the card returns.
        card.release()
        live_day(processes[-1], card, destination)
    finally:
        # Threads stuck in the drives go once the drives answer; then the processes can be reaped.
        for drive in (card, destination):
            write(drive.release_file, b"go")
        for process in processes:
            if process.poll() is None:
                process.send_signal(15)
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        card.close()
        destination.close()
        shutil.rmtree(destination.point, ignore_errors=True)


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

        ended = ends_within(program_process, lambda: program_process.send_signal(15), "SIGTERM", 5)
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
        day(sys.argv[1], scratch, media)
    finally:
        shutil.rmtree(media, ignore_errors=True)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
