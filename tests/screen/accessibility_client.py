#!/usr/bin/env python3
"""A client on the accessibility bus sets up a job in the real main window and runs it, using only
accessible roles, names and actions, as a screen reader user would.

Usage: accessibility_client.py <test_screen binary>
It runs itself again inside a private session bus (dbus-run-session), accessibility bus and virtual
X display (xvfb-run), so nothing is shared with a desktop session or with other tests.
"""
import os
import subprocess
import sys
import tempfile
import time

INNER = "BRIMVALE_ACCESSIBILITY_SESSION"

# Every wait is bounded; a window that never shows what is asked fails the test.
WAIT_SECONDS = 60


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
            return subprocess.run(command, env=environment, timeout=WAIT_SECONDS * 4).returncode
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


if __name__ == "__main__":
    main()
