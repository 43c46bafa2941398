#!/usr/bin/env python3
"""A client on the accessibility bus plays the just-opened Media Preview with Space, reads the player's
times, meters and position and moves the position with the keyboard, as a screen reader user would.

Usage: preview_accessibility_client.py <test_preview binary>
Like accessibility_client.py, it runs itself again inside a private session bus, accessibility bus and
virtual X display.
"""
import os
import shutil
import subprocess
import sys
import tempfile

# The shared client is imported from beside this file, leaving no compiled copy in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import accessibility_client as bus  # noqa: E402

CLIP_SECONDS = 30
CARD_CLIPS = 13

# X key symbols the client types.
KEYS = {"space": 0x20, "Home": 0xff50, "Left": 0xff51, "Right": 0xff53, "Page_Up": 0xff55, "End": 0xff57}


def make_card(folder):
    """A card of 13 clips, more than the grid shows at once. The first: 30 seconds, a picture, a 440 Hz
    tone on the left and a 1 kHz tone on the right; the others: 2 seconds of picture."""
    os.makedirs(os.path.join(folder, "DCIM"))
    clip = os.path.join(folder, "DCIM", "A001C001.MOV")
    tone = "aevalsrc=0.5*sin(2*PI*440*t)|0.25*sin(2*PI*1000*t):s=48000:d=%d" % CLIP_SECONDS
    ffmpeg = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]
    subprocess.run(ffmpeg + ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=%d" % CLIP_SECONDS,
                             "-f", "lavfi", "-i", tone, "-c:v", "mpeg4", "-c:a", "pcm_s16le", clip], check=True)
    short = os.path.join(folder, "DCIM", "A001C002.MOV")
    subprocess.run(ffmpeg + ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
                             "-c:v", "mpeg4", short], check=True)
    for number in range(3, CARD_CLIPS + 1):
        shutil.copyfile(short, os.path.join(folder, "DCIM", "A001C%03d.MOV" % number))


def value_of(accessible):
    return accessible.queryValue().currentValue


def check_player(pyatspi):
    slider = bus.wait_for('slider "Playback position"',
                          lambda: bus.find(pyatspi.ROLE_SLIDER, "Playback position"))
    bus.wait_for("the clip's length on the slider",
                 lambda: abs(slider.queryValue().maximumValue - CLIP_SECONDS) < 0.1)
    elapsed = bus.wait_for('label "Elapsed time"', lambda: bus.find(pyatspi.ROLE_LABEL, "Elapsed time"))
    duration = bus.wait_for('label "Duration"', lambda: bus.find(pyatspi.ROLE_LABEL, "Duration"))
    bus.wait_for("the duration read as 0:00:30", lambda: duration.description == "0:00:30")
    bus.wait_for("the elapsed time read as 0:00:00", lambda: elapsed.description == "0:00:00")

    # Played, each meter reads its channel's level: the left tone louder than the right one, the two
    # channels the clip does not have silent.
    meters = [bus.wait_for('meter "CH%d level"' % row,
                           lambda row=row: bus.find(pyatspi.ROLE_PROGRESS_BAR, "CH%d level" % row))
              for row in range(1, 5)]
    # Just opened, the window plays the first clip on Space and pauses it on Space again.
    pyatspi.Registry.generateKeyboardEvent(KEYS["space"], None, pyatspi.KEY_SYM)
    bus.wait_for("the clip playing after Space",
                 lambda: bus.find(pyatspi.ROLE_PUSH_BUTTON, "Pause") and elapsed.description != "0:00:00")
    pyatspi.Registry.generateKeyboardEvent(KEYS["space"], None, pyatspi.KEY_SYM)
    bus.wait_for('"Play" after Space again', lambda: bus.find(pyatspi.ROLE_PUSH_BUTTON, "Play"))

    bus.press(pyatspi.ROLE_PUSH_BUTTON, "Play")
    bus.wait_for("both channels' levels while playing",
                 lambda: value_of(meters[0]) > -12 and value_of(meters[1]) > -18
                 and value_of(meters[0]) > value_of(meters[1]) + 3)
    if value_of(meters[2]) != -60 or value_of(meters[3]) != -60:
        bus.fail("the missing channels read %s and %s dB" % (value_of(meters[2]), value_of(meters[3])))
    bus.press(pyatspi.ROLE_PUSH_BUTTON, "Pause")
    bus.wait_for('"Play" once paused', lambda: bus.find(pyatspi.ROLE_PUSH_BUTTON, "Play"))

    # Focused, the slider takes the keys: Home, a second on, ten on, a second back, the end.
    slider.queryComponent().grabFocus()
    bus.wait_for("focus on the slider", lambda: slider.getState().contains(pyatspi.STATE_FOCUSED))
    for key, seconds, text in (("Home", 0, "0:00:00"), ("Right", 1, "0:00:01"), ("Page_Up", 11, "0:00:11"),
                               ("Left", 10, "0:00:10"), ("End", CLIP_SECONDS, "0:00:30")):
        pyatspi.Registry.generateKeyboardEvent(KEYS[key], None, pyatspi.KEY_SYM)
        bus.wait_for("the position at %d s after %s" % (seconds, key),
                     lambda: abs(value_of(slider) - seconds) < 0.05 and elapsed.description == text,
                     seconds=20)
    # The slider's own action steps it back as the Left key does.
    action = slider.queryAction()
    names = [action.getName(index) for index in range(action.nActions)]
    if "Decrease" not in names:
        bus.fail("the slider offers %s, not Decrease" % names)
    action.doAction(names.index("Decrease"))
    bus.wait_for("the position a second back", lambda: abs(value_of(slider) - (CLIP_SECONDS - 1)) < 0.05)


def extents(accessible):
    import pyatspi
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.x + box.width, box.y + box.height


def inside(item, area):
    (left, top, right, bottom), (area_left, area_top, area_right, area_bottom) = extents(item), extents(area)
    return area_left <= left and right <= area_right and area_top <= top and bottom <= area_bottom


def check_clip_choice(pyatspi):
    """The last clip, below the grid's fold, chosen through the grid's table and by the item's action:
    it becomes the clip the player shows, reads as selected, and its extents lie inside the grid."""
    grid = bus.wait_for('"Clips grid"', lambda: bus.find_named("Clips grid"))
    duration = bus.wait_for('label "Duration"', lambda: bus.find(pyatspi.ROLE_LABEL, "Duration"))

    def item(number):
        name = "A001C%03d.MOV" % number
        return bus.wait_for('the grid item "%s"' % name,
                            lambda: pyatspi.findDescendant(grid, lambda a: a is not None and a.name == name))

    def chosen(number, seconds):
        bus.wait_for("clip %d chosen and in view" % number,
                     lambda: item(number).getState().contains(pyatspi.STATE_SELECTED)
                     and duration.description == "0:00:%02d" % seconds and inside(item(number), grid))

    def toggle(number):
        action = item(number).queryAction()
        names = [action.getName(index) for index in range(action.nActions)]
        if "Toggle" not in names:
            bus.fail("the grid item offers %s, not Toggle" % names)
        action.doAction(names.index("Toggle"))

    if inside(item(CARD_CLIPS), grid):
        bus.fail("the last clip is not below the grid's fold")
    grid.queryTable().addRowSelection(CARD_CLIPS - 1)
    chosen(CARD_CLIPS, 2)
    toggle(1)
    chosen(1, CLIP_SECONDS)
    bus.wait_for("the last clip out of view again", lambda: not inside(item(CARD_CLIPS), grid))
    toggle(CARD_CLIPS)
    chosen(CARD_CLIPS, 2)


def main():
    if len(sys.argv) != 2:
        bus.fail("usage: preview_accessibility_client.py <test_preview binary>")
    if os.environ.get(bus.INNER) != "1":
        sys.exit(bus.run_in_private_session(sys.argv[1], client=__file__))
    # The accessibility registry types the keys on the virtual display: it must be started knowing it.
    subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XAUTHORITY"], check=True)
    import pyatspi
    with tempfile.TemporaryDirectory(prefix="brimvale-preview-a11y-") as scratch:
        card = os.path.join(scratch, "A001_CARD")
        make_card(card)
        environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                           QT_ACCESSIBILITY="1", SDL_AUDIODRIVER="disk",
                           SDL_DISKAUDIOFILE=os.path.join(scratch, "played.raw"))
        window = subprocess.Popen([sys.argv[1], "--serve-preview-window", card, scratch],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment, text=True)
        try:
            line = window.stdout.readline().strip()
            if line != "ready":
                bus.fail("the window did not start: %r" % line)
            check_player(pyatspi)
            print("PASS: the times, meters and position are read, and the position moves by keyboard",
                  flush=True)
            check_clip_choice(pyatspi)
            print("PASS: a clip below the grid's fold is chosen by its row and by its action, and brought "
                  "into view", flush=True)
        finally:
            code = bus.end_window(window)
        if code != 0:
            bus.fail("the window exited with %d" % code)


if __name__ == "__main__":
    main()
