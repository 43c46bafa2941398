#!/usr/bin/env python3
"""A client on the accessibility bus sets up a job in the real main window and runs it, using only
accessible roles, names, actions and keys, as a screen reader user would. Then it does the same over a
card, a folder name and a file whose names hold raw control and bidirectional characters, and walks the
whole accessible tree for any such character that reached the screen unescaped, and for any line a
name's line feed broke (a card's sidecar, a source folder gone before Inspect Copy).

Usage: accessibility_client.py <test_screen binary>
It runs itself again inside a private session bus (dbus-run-session), accessibility bus and virtual
X display (xvfb-run), so nothing is shared with a desktop session or with other tests.
"""
import contextlib
import os
import re
import subprocess
import sys
import tempfile
import time

INNER = "BRIMVALE_ACCESSIBILITY_SESSION"

# Every wait is bounded; a window that never shows what is asked fails the test.
WAIT_SECONDS = 60
# The whole private session: six windows, one after the other.
SESSION_SECONDS = 780

# What no name, description or text on screen may hold raw: C0 controls but the line feed, DEL, C1
# controls, and the characters that hide themselves or reorder the text around them.
RAW_CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f-\x9f\u061c\u200b\u200e\u200f\u2028\u2029"
                         "\u202a-\u202e\u2066-\u2069]")
# The hostile names the window is served with, and the folder name typed, as the window shows them.
CARD_SHOWN = "EVIL\\x1B[31m\\u202E1MAC"
ADDED_SHOWN = "Added: DCIM/new\\x1B[2J\\u202Egepj.mp4"
FOLDER_TYPED = "JOB\u202eRX"
FOLDER_SHOWN = "JOB\\u202ERX"
# The card's sidecar named to forge a clean preflight line of its own, and its warning on one line.
FORGED_LINE = "PREFLIGHT: READY - NO WARNINGS"
CARD_WARNING_SHOWN = "B002\\n" + FORGED_LINE + ": sidecar exists without MXF"
# The source folder named with an escape sequence and a line feed, removed before Inspect Copy.
GONE_SOURCE = "gone_\x1b[31m\nNEXT"
GONE_SHOWN = "gone_\\x1B[31m\\nNEXT"
# The longest volume label (the served card) and a 255-byte folder name.
LONG_CARD = "SANDISK_EXTREME_PRO_PORTABLE_SSD_4TB_CARD10"
LONG_FOLDER = ("Wedding_Ceremony_and_Reception_Main_Camera_Angle_10_" + "Take" * 60)[:255]
# X key symbols the client types.
KEYS = {"Tab": 0xff09, "Down": 0xff54, "Up": 0xff52, "Escape": 0xff1b, "Return": 0xff0d}


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait_for(description, probe, seconds=WAIT_SECONDS):
    import pyatspi
    from gi.repository import GLib
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        # The bus's notices of new applications and changed trees arrive through the main loop.
        while context.iteration(False):
            pass
        pyatspi.Registry.getDesktop(0).clearCache()
        try:
            found = probe()
        except Exception:  # the tree changes under us while the window updates
            found = None
        if found:
            return found
        time.sleep(0.1)
    fail("no " + description + " within %d s" % seconds)


def application():
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        app = desktop.getChildAtIndex(index)
        if app is not None and app.name == "Brimvale":
            return app
    return None


def is_shown(accessible):
    import pyatspi
    states = accessible.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_SENSITIVE)


def find(role, name):
    """The shown, enabled accessible of this role and name, or None."""
    import pyatspi
    app = application()
    if app is None:
        return None
    return pyatspi.findDescendant(
        app, lambda a: a is not None and a.getRole() == role and a.name == name and is_shown(a),
        breadth_first=True)


def find_named(name):
    """The shown accessible of this name, whatever its role, or None."""
    import pyatspi
    app = application()
    if app is None:
        return None
    return pyatspi.findDescendant(app, lambda a: a is not None and a.name == name and is_shown(a),
                                  breadth_first=True)


def press(role, name):
    target = wait_for('"%s" to press' % name, lambda: find(role, name))
    action = target.queryAction()
    for index in range(action.nActions):
        if action.getName(index).lower() in ("press", "click", "toggle"):
            action.doAction(index)
            return
    fail('"%s" has no press action' % name)


def find_where(test):
    """The first shown accessible that passes the test, or None."""
    import pyatspi
    app = application()
    if app is None:
        return None
    return pyatspi.findDescendant(app, lambda a: a is not None and is_shown(a) and test(a), breadth_first=True)


def focused():
    """The accessible that has keyboard focus, or None. (A widget that passes focus on to a child reads
    as focused too: the deepest one is the one that has it.)"""
    import pyatspi
    app = application()
    if app is None:
        return None
    found = pyatspi.findAllDescendants(
        app, lambda a: a is not None and a.getState().contains(pyatspi.STATE_FOCUSED))
    return found[-1] if found else None


def key(name):
    """Types the key on the virtual display's keyboard (XTest), as a person would."""
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    xtest = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = x11.XOpenDisplay(None)
    if not display:
        fail("the virtual display cannot be opened to type " + name)
    try:
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        code = x11.XKeysymToKeycode(ctypes.c_void_p(display), KEYS[name])
        for pressed in (1, 0):
            xtest.XTestFakeKeyEvent(ctypes.c_void_p(display), code, pressed, 0)
        x11.XFlush(ctypes.c_void_p(display))
    finally:
        x11.XCloseDisplay(ctypes.c_void_p(display))


def tree_values():
    """Every name, description and text in the application's whole accessible tree, as (where, kind,
    value), and the number of objects read. The text a user is typing in an editable field is theirs
    and is not read."""
    import pyatspi
    values = []
    seen = [0]

    def read(accessible, where):
        seen[0] += 1
        values.append((where, "name", accessible.name))
        values.append((where, "description", accessible.description))
        if not accessible.getState().contains(pyatspi.STATE_EDITABLE):
            try:
                text = accessible.queryText()
                values.append((where, "text", text.getText(0, min(text.characterCount, 20000))))
            except NotImplementedError:
                pass
        for index in range(accessible.childCount):
            child = accessible.getChildAtIndex(index)
            if child is not None:
                read(child, "%s/%s" % (where, child.getRoleName()))

    read(application(), "app")
    return [value for value in values if value[2]], seen[0]


def read_tree(when):
    # The tree may change under the walk while the window updates: read it again then.
    for attempt in range(3):
        try:
            return tree_values()
        except Exception as error:  # noqa: BLE001
            if attempt == 2:
                fail("the accessible tree could not be read %s: %s" % (when, error))
            time.sleep(0.5)


def check_tree_escapes(when):
    """No raw control or bidirectional character, nor a tooltip's markup, anywhere in the tree."""
    values, seen = read_tree(when)
    found = ["%s %s: %r" % (where, kind, value) for where, kind, value in values if RAW_CONTROL.search(value)]
    found += ["%s description is markup: %r" % (where, value) for where, kind, value in values
              if kind == "description" and "white-space:pre" in value]
    if found:
        fail("raw control characters on screen %s:\n  %s" % (when, "\n  ".join(found[:20])))
    # The walk read the hostile names themselves, shown escaped.
    escaped = sum(1 for _, _, value in values if "\\u202E" in value)
    if seen < 100 or escaped < 3:
        fail("only %d accessible objects read %s, %d of them naming a hostile name" % (seen, when, escaped))
    print("PASS: %d accessible objects %s hold no raw control or bidirectional character (%d texts show a "
          "hostile name escaped)" % (seen, when, escaped), flush=True)


def check_no_forged_line(start, when):
    """No name, description or text in the whole tree has a line of its own beginning with `start`: a
    name's line feed never breaks a line on screen."""
    values, _ = read_tree(when)
    forged = ["%s %s: %r" % (where, kind, value) for where, kind, value in values
              if any(line.startswith(start) for line in value.split("\n"))]
    if forged:
        fail("a name broke a line %s:\n  %s" % (when, "\n  ".join(forged[:20])))
    print("PASS: no line on screen begins with %r %s" % (start, when), flush=True)


def check_card_warning_on_one_line(when):
    """The sidecar's warning reads on one line, its line feed escaped, and the row's warnings badge lists
    one line per warning it counts."""
    wait_for('the card warning "%s"' % CARD_WARNING_SHOWN,
             lambda: find_where(lambda a: a.name.endswith(CARD_WARNING_SHOWN)))
    listed = wait_for("the badge's list of warnings",
                      lambda: find_where(lambda a: CARD_WARNING_SHOWN in (a.description or "").split("\n")))
    names = [listed.getChildAtIndex(i).name or "" for i in range(listed.childCount)]
    counted = [int(name.split()[1]) for name in names if re.fullmatch(r"Warnings \d+", name)]
    if len(counted) != 1 or len(listed.description.split("\n")) != counted[0]:
        fail("the badge reads %r but lists %r" % (names, listed.description))
    check_no_forged_line(FORGED_LINE, when)


def step(text):
    print("  " + text, flush=True)


def wait_focus_on(description, test):
    return wait_for("focus on " + description, lambda: (lambda f: f if f is not None and test(f) else None)(focused()),
                    seconds=20)


def check_alert_focus(what):
    """The alert on screen has focus on its OK button, named; OK closes it."""
    import pyatspi
    ok = wait_focus_on("the OK button of the alert " + what,
                       lambda f: f.getRole() == pyatspi.ROLE_PUSH_BUTTON and f.name.replace("&", "") == "OK")
    ok.queryAction().doAction(0)
    wait_for("the alert closed", lambda: focused() is None or focused().name.replace("&", "") != "OK")


def open_drawer_and_read_it():
    """Opens the warnings drawer; it is among the application's windows with its heading and list."""
    import pyatspi
    button = wait_for("the warnings button",
                      lambda: find_where(lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                         and re.fullmatch(r"Show \d+ warnings?", a.name) is not None))
    count = button.name.split()[1]
    button.queryAction().doAction(0)
    drawer = wait_for("the warnings drawer among the application's windows",
                      lambda: next((w for w in (application().getChildAtIndex(i)
                                                for i in range(application().childCount))
                                    if w is not None and w.name == "Warnings"), None))
    heading = wait_for("the drawer's heading",
                       lambda: pyatspi.findDescendant(drawer, lambda a: a is not None
                                                      and a.getRole() == pyatspi.ROLE_HEADING))
    if not heading.name.startswith(count + " warning"):
        fail("the drawer's heading reads %r, not its %s warnings" % (heading.name, count))
    listed = pyatspi.findDescendant(drawer, lambda a: a is not None and a.name == "Warnings list")
    if listed is None or listed.childCount < 1:
        fail("the drawer has no list of warnings")
    return drawer


def close_drawer():
    key("Escape")
    wait_for("the drawer closed by Escape",
             lambda: all(application().getChildAtIndex(i).name != "Warnings"
                         for i in range(application().childCount)) or None)


@contextlib.contextmanager
def served_window(binary, mode=None):
    """The main window served over the mode's folders; yields its primary destination."""
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       QT_ACCESSIBILITY="1")
    command = [binary, "--serve-main-window"] + ([mode] if mode else [])
    window = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment,
                              text=True)
    try:
        line = window.stdout.readline().strip()
        if not line.startswith("primary="):
            fail("the window did not start: %r" % line)
        wait_for("the window on the accessibility bus", application)
        yield line[len("primary="):]
    finally:
        code = end_window(window)
    if code != 0:
        fail("the window exited with %d" % code)
    # The next window is the only one on the bus.
    wait_for("the window gone from the bus", lambda: application() is None or None)


def set_up_hostile_job():
    import pyatspi
    press(pyatspi.ROLE_PUSH_BUTTON, "Source")
    press(pyatspi.ROLE_PUSH_BUTTON, "Primary destination")
    field = wait_for('text field "Folder name"', lambda: find(pyatspi.ROLE_TEXT, "Folder name"))
    # A name too long for any drive, entered with Return, is refused by an alert whose OK has focus.
    field.queryEditableText().setTextContents("N" * 300)
    field.queryComponent().grabFocus()
    wait_focus_on('the field "Folder name"', lambda f: f.name == "Folder name")
    key("Return")
    check_alert_focus('"The folder name is too long"')
    step("the too-long name's alert opened on OK")
    field.queryEditableText().setTextContents(FOLDER_TYPED)
    # The preflight details show the card's line.
    header = wait_for("the preflight details button",
                      lambda: find_where(lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                         and a.name.startswith("Show preflight details")))
    header.queryAction().doAction(0)
    wait_for("the card's preflight line", lambda: find_where(lambda a: a.name.startswith(CARD_SHOWN + ": ")))
    step("the preflight details name the card escaped")
    # The tooltips read as plain text, not as their markup.
    inspect = wait_for('"Inspect Copy"', lambda: pyatspi.findDescendant(
        application(), lambda a: a is not None and a.getRole() == pyatspi.ROLE_PUSH_BUTTON
        and a.name == "Inspect Copy" and a.getState().contains(pyatspi.STATE_SHOWING)))
    if not inspect.description.startswith("Compare"):
        fail("Inspect Copy's description reads %r" % inspect.description)
    step("Inspect Copy's description is plain text")
    press(pyatspi.ROLE_PUSH_BUTTON, "Add To Batch")
    press(pyatspi.ROLE_PUSH_BUTTON, "Start Batch Copy")
    press(pyatspi.ROLE_PUSH_BUTTON, "Show details for " + FOLDER_SHOWN)


def check_hostile_names(binary):
    import pyatspi
    with served_window(binary, "hostile"):
        set_up_hostile_job()
        wait_for('the source change "%s"' % ADDED_SHOWN, lambda: find_where(lambda a: a.name == ADDED_SHOWN))
        wait_for("the produced folder's path",
                 lambda: find_where(lambda a: a.name.endswith("/" + FOLDER_SHOWN)))
        check_tree_escapes("after the job, its details and the preflight details open")
        check_card_warning_on_one_line("with the job and the preflight details")
        open_drawer_and_read_it()
        check_tree_escapes("with the warnings drawer open")
        check_card_warning_on_one_line("with the warnings drawer open")
        close_drawer()
    print("PASS: the hostile card, folder, sidecar and added file read escaped", flush=True)


def check_gone_source(binary):
    import pyatspi
    with served_window(binary, "gone") as primary:
        press(pyatspi.ROLE_PUSH_BUTTON, "Source")
        press(pyatspi.ROLE_PUSH_BUTTON, "Primary destination")
        gone = os.path.join(os.path.dirname(primary), GONE_SOURCE)
        wait_for("the source section", lambda: find(pyatspi.ROLE_TEXT, "Folder name"))
        subprocess.run(["rm", "-rf", "--", gone], check=True)
        press(pyatspi.ROLE_PUSH_BUTTON, "Inspect Copy")
        shown = "Path does not exist: " + os.path.join(os.path.dirname(primary), GONE_SHOWN)
        wait_for('the Inspect Copy error "%s"' % shown, lambda: find_where(lambda a: a.name == shown))
        check_no_forged_line("NEXT", "with the Inspect Copy error shown")
        key("Escape")
    print("PASS: Inspect Copy names the gone folder on one line, escaped", flush=True)


def check_unplugged_card(binary):
    import pyatspi
    with served_window(binary, "unplugged"):
        set_up_hostile_job()
        waiting = "Waiting for " + CARD_SHOWN
        wait_for('the issue card "%s"' % waiting,
                 lambda: find_where(lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.name == waiting))
        check_tree_escapes("with the card unplugged, its issue card and details open")
        open_drawer_and_read_it()
        check_tree_escapes("with the card unplugged and the warnings drawer open")
        close_drawer()
        press(pyatspi.ROLE_PUSH_BUTTON, "Resume Copy")
        check_alert_focus('"Reconnect the original drives"')
    print("PASS: the unplugged card is named escaped; its alert opens on OK", flush=True)


def check_long_waiting_row(binary):
    """In the smallest window, a job waiting for a drive with the longest volume label and a 255-byte
    folder name: no control of any row reaches past the window, as read from their extents."""
    import pyatspi
    with served_window(binary, "long-unplugged"):
        press(pyatspi.ROLE_PUSH_BUTTON, "Source")
        press(pyatspi.ROLE_PUSH_BUTTON, "Primary destination")
        field = wait_for('text field "Folder name"', lambda: find(pyatspi.ROLE_TEXT, "Folder name"))
        field.queryEditableText().setTextContents(LONG_FOLDER)
        press(pyatspi.ROLE_PUSH_BUTTON, "Add To Batch")
        press(pyatspi.ROLE_PUSH_BUTTON, "Start Batch Copy")
        waiting = "Waiting for " + LONG_CARD
        wait_for('the status line "%s"' % waiting,
                 lambda: find_where(lambda a: a.getRole() == pyatspi.ROLE_LABEL and a.name == waiting))
        frame = wait_for("the main window", lambda: find_where(lambda a: a.getRole() == pyatspi.ROLE_FRAME))
        box = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        right = box.x + box.width
        names = ("Retry", "Resume Copy", "Remove ", "Show details for ", waiting)
        seen = set()
        for accessible in walk(frame):
            if not is_shown(accessible) or not accessible.name.startswith(names):
                continue
            extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            if extents.width <= 0:
                continue
            if extents.x + extents.width > right + 1:
                fail("%r ends at x=%d, past the window's right edge at x=%d"
                     % (accessible.name[:80], extents.x + extents.width, right))
            seen.add(next(n for n in names if accessible.name.startswith(n)))
        for wanted in ("Resume Copy", "Remove ", "Show details for ", waiting):
            if wanted not in seen:
                fail("no %r shows in the waiting row" % wanted)
    print("PASS: the waiting row of the longest names lies inside the smallest window", flush=True)


def walk(root):
    pending = [root]
    while pending:
        node = pending.pop()
        if node is None:
            continue
        yield node
        pending.extend(node.getChildAtIndex(i) for i in range(node.childCount))


def check_first_run_focus(binary):
    import pyatspi
    with served_window(binary, "first-run"):
        picker = wait_for('the first-run picker "Select mounted source"',
                          lambda: find(pyatspi.ROLE_COMBO_BOX, "Select mounted source"))
        # Tab reaches it (a combo box offers no focus action).
        for _ in range(30):
            current = focused()
            if current is not None and current.getRole() == pyatspi.ROLE_COMBO_BOX:
                break
            key("Tab")
            time.sleep(0.2)
        wait_focus_on("the first-run picker", lambda f: f.getRole() == pyatspi.ROLE_COMBO_BOX
                      and f.name == picker.name)
        key("Down")
        wait_for("the compact layout", lambda: find_where(lambda a: a.name == "Card label"))
        wait_focus_on("the source section's picker showing the card",
                      lambda f: f.getRole() == pyatspi.ROLE_COMBO_BOX and f.name == CARD_SHOWN and is_shown(f))
        # Back to no source: the first-run layout returns, and focus with it to its picker.
        key("Up")
        wait_for("the first-run layout", lambda: find(pyatspi.ROLE_COMBO_BOX, "Select mounted source"))
        wait_focus_on("the first-run picker again",
                      lambda f: f.getRole() == pyatspi.ROLE_COMBO_BOX and f.name == "Select mounted source"
                      and is_shown(f))
    print("PASS: focus stays on the source picker as the layout changes both ways", flush=True)


def end_window(window):
    """Closes the served window's standard input, which asks it to quit; its exit code."""
    window.stdin.close()
    try:
        return window.wait(timeout=30)
    except subprocess.TimeoutExpired:
        window.kill()
        window.wait()
        fail("the window did not quit when asked")


def run_in_private_session(binary, client=__file__):
    """Runs the client script again inside the private session, with the binary as its argument."""
    with tempfile.TemporaryDirectory(prefix="brimvale-a11y-") as runtime:
        os.chmod(runtime, 0o700)
        environment = dict(os.environ, XDG_RUNTIME_DIR=runtime, **{INNER: "1"})
        command = ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1600x1200x24",
                   sys.executable, os.path.abspath(client), binary]
        try:
            return subprocess.run(command, env=environment, timeout=SESSION_SECONDS).returncode
        except subprocess.TimeoutExpired:
            print("FAIL: the accessibility session did not end", flush=True)
            return 1


def main():
    if len(sys.argv) != 2:
        fail("usage: accessibility_client.py <test_screen binary>")
    if os.environ.get(INNER) != "1":
        sys.exit(run_in_private_session(sys.argv[1]))
    import pyatspi
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       QT_ACCESSIBILITY="1")
    window = subprocess.Popen([sys.argv[1], "--serve-main-window"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, env=environment, text=True)
    try:
        line = window.stdout.readline().strip()
        if not line.startswith("primary="):
            fail("the window did not start: %r" % line)
        primary = line[len("primary="):]

        press(pyatspi.ROLE_PUSH_BUTTON, "Source")
        press(pyatspi.ROLE_PUSH_BUTTON, "Primary destination")
        field = wait_for('text field "Folder name"', lambda: find(pyatspi.ROLE_TEXT, "Folder name"))
        field.queryEditableText().setTextContents("CAM1")
        press(pyatspi.ROLE_PUSH_BUTTON, "Add To Batch")
        press(pyatspi.ROLE_PUSH_BUTTON, "Start Batch Copy")
        wait_for('"Verified"', lambda: find(pyatspi.ROLE_LABEL, "Verified"))
        copied = os.path.join(primary, "CAM1", "DCIM", "A001C102.MOV")
        if not os.path.isfile(copied):
            fail("Verified is shown but %s was not copied" % copied)
        # The job row takes focus and is announced by its title and its status. (The window on a
        # display without a window manager is never active, so no focused state shows here.)
        row = wait_for('the job row "CAM1, Verified"', lambda: find_named("CAM1, Verified"))
        if not row.getState().contains(pyatspi.STATE_FOCUSABLE) or not row.queryComponent().grabFocus():
            fail("the job row does not take focus")
        # The job row's Preview opens the Media Preview window on the copied card; its View picker
        # switches the clips from the grid to the list.
        press(pyatspi.ROLE_PUSH_BUTTON, "Preview")
        # The window itself is named by its title, as a screen reader announces it.
        wait_for('the "Media Preview" window', lambda: find(pyatspi.ROLE_FRAME, "Media Preview"))
        wait_for('"Clips grid"', lambda: find_named("Clips grid"))
        wait_for('the clip "A001C100.MOV"', lambda: find_named("A001C100.MOV"))
        # The picker's segments are toggles.
        press(pyatspi.ROLE_CHECK_BOX, "List")
        wait_for('"Clips list"', lambda: find_named("Clips list"))
        print("PASS: set up and ran a job by accessible names; the job reads Verified, its row "
              "reads its title and status; its card previews",
              flush=True)
    finally:
        code = end_window(window)
    if code != 0:
        fail("the window exited with %d" % code)
    wait_for("the window gone from the bus", lambda: application() is None or None)
    check_hostile_names(sys.argv[1])
    check_unplugged_card(sys.argv[1])
    check_first_run_focus(sys.argv[1])
    check_gone_source(sys.argv[1])
    check_long_waiting_row(sys.argv[1])


if __name__ == "__main__":
    main()
