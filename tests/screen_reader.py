#!/usr/bin/python3
"""The viewer as a screen reader meets it: walks its accessible tree over
AT-SPI (the registry on a private session bus), checks roles, names,
descriptions, relations and values, drives the menus through the Action
interface and the sliders through the Value interface, and reads the
screen's pixels to see that each acts; every focusable control shows a
mark when it has the focus. Prints the tree it saw.

usage: screen_reader.py VIEWER OUTDIR [QT OPTION...]
Runs under an X server (DISPLAY) and a session bus of its own."""
import os
import struct
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

viewer, out = sys.argv[1], sys.argv[2]
qt_options = sys.argv[3:]
failures = []
procs = []


def fail(text):
    print("FAIL: " + text)
    for p in procs:
        p.kill()
    sys.exit(1)


def check(cond, text):
    if not cond:
        fail(text)


def poll(what, fn, seconds=30):
    """fn() until it gives something true; fails after seconds."""
    end = time.monotonic() + seconds
    while True:
        try:
            r = fn()
        except Exception:  # an object that went away while it was read
            r = None
        if r:
            return r
        if time.monotonic() > end:
            fail("waited in vain for " + what)
        time.sleep(0.05)


def fits(path, width, height):
    """A 16-bit image whose sample is its column (Min 0, Max width - 1)."""
    cards = ["SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
             "NAXIS1  = %20d" % width, "NAXIS2  = %20d" % height, "END"]
    head = "".join(c.ljust(80) for c in cards)
    head += " " * (-len(head) % 2880)
    data = b"".join(struct.pack(">h", x) for y in range(height) for x in range(width))
    data += b"\0" * (-len(data) % 2880)
    with open(path, "wb") as f:
        f.write(head.encode() + data)


def screen():
    """The screen's pixels: (width, height, rgb bytes)."""
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                         capture_output=True).stdout
    parts = ppm.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    check(parts[3] == b"255", "the screenshot has %r levels" % parts[3])
    return w, h, ppm[-w * h * 3:]


def rgb(shot, x, y):
    w, _, data = shot
    i = (y * w + x) * 3
    return tuple(data[i:i + 3])


def region(shot, e):
    """The pixels of an extents rectangle, row by row."""
    return [rgb(shot, x, y) for y in range(e.y, e.y + e.height) for x in range(e.x, e.x + e.width)]


def find_all(acc, pred, found=None):
    found = [] if found is None else found
    if acc is None:
        return found
    if pred(acc):
        found.append(acc)
    for i in range(acc.childCount):
        find_all(acc.getChildAtIndex(i), pred, found)
    return found


def find(acc, role, name=None):
    r = find_all(acc, lambda a: a.getRoleName() == role and (name is None or a.name == name))
    return r[0] if r else None


def the_app():
    for a in pyatspi.Registry.getDesktop(0):
        if a is not None and a.name == "skorvane":
            return a
    return None


def relations(acc):
    return {r.getRelationType().value_nick: [r.getTarget(i) for i in range(r.getNTargets())]
            for r in acc.getRelationSet()}


def dump(acc, depth=0, lines=None):
    """The tree as a reader walks it: role, name, description, relations,
    values and actions."""
    lines = [] if lines is None else lines
    if acc is None:
        return lines
    text = "%s%s %r" % ("  " * depth, acc.getRoleName(), acc.name)
    if acc.description:
        text += " description=%r" % acc.description
    if not acc.getState().contains(pyatspi.STATE_ENABLED):
        text += " (unavailable)"
    for kind, targets in relations(acc).items():
        text += " %s=%r" % (kind, [t.name for t in targets])
    try:
        v = acc.queryValue()
        text += " value=%g (%g to %g, step %g)" % (v.currentValue, v.minimumValue, v.maximumValue,
                                                    v.minimumIncrement)
    except NotImplementedError:
        pass
    try:
        t = acc.queryText()
        text += " text=%r" % t.getText(0, -1)
    except NotImplementedError:
        pass
    lines.append(text)
    for i in range(acc.childCount):
        dump(acc.getChildAtIndex(i), depth + 1, lines)
    return lines


def press(acc, action=None):
    a = acc.queryAction()
    names = [a.getName(i) for i in range(a.nActions)]
    check(names, "%s %r offers no action" % (acc.getRoleName(), acc.name))
    a.doAction(names.index(action) if action else 0)


def menu_entry(app, name):
    return poll("the menu entry " + name, lambda: find(app, "menu item", name))


def text_of(acc):
    """What a reader reads of a box: its name, and its texts' names."""
    return [acc.name] + [a.name for a in find_all(acc, lambda a: a.getRoleName() in ("label", "text"))]


# The registry first, so that the viewer finds it when it starts.
pyatspi.Registry.getDesktop(0)
work = out
fixture = os.path.join(work, "ramp.fits")
fits(fixture, 64, 32)
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
procs.append(subprocess.Popen([viewer, *qt_options, fixture], env=env))
app = poll("the viewer on the bus", the_app)
frame = poll("the frame", lambda: find(app, "frame", fixture))
picture = poll("the picture", lambda: find(frame, "image", "ramp.fits"))
tree = ["main window and picture:"] + dump(app)

# The picture: column x of the ramp shows grey 4 x (x * 64 // 63) at
# (168 + x, 184 + y) from the client's lower left corner.
def ramp_pixel(shot, x, y=5):
    e = picture.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return rgb(shot, e.x + 168 + x, e.y + e.height - 1 - 184 - y)[1]


def picture_is(want):
    """Waits until every column (x, grey) of want shows its grey."""
    def shows():
        shot = screen()
        return all(ramp_pixel(shot, x) == g for x, g in want.items())
    return poll("the picture to show %r" % want, shows)


picture_is({0: 0, 31: 124, 63: 252})
d = picture.description
for part in ("64 x 32 pixels", "16-bit integers", "values from 0 to 63", "grey scale not inverted"):
    check(part in d, "the picture's description %r does not say %r" % (d, part))

# Invert through the menu's Action interface: the description follows, and
# the picture shows the reversed ramp.
press(menu_entry(app, "Invert"))
picture_is({0: 252, 31: 128})
poll("the description to say inverted", lambda: "grey scale inverted" in picture.description)
tree += ["after Invert: picture description=%r" % picture.description]
press(menu_entry(app, "Invert"))
picture_is({0: 0, 31: 124})
poll("the description to say not inverted", lambda: "grey scale not inverted" in picture.description)

# The controller: a dialog whose sliders are labelled by their texts and
# valued in the dialog's own scale.
press(menu_entry(app, "Controler"))
dialog = poll("the controller", lambda: find(app, "dialog", "Palette controler"))
slope = poll("the slope slider", lambda: find(dialog, "slider", "Slope"))
intercept = poll("the intercept slider", lambda: find(dialog, "slider", "Intercept"))
tree += ["controller:"] + dump(dialog)
for slider, label, low, high in ((slope, "Slope", 0, 100), (intercept, "Intercept", 0, 1)):
    rel = relations(slider)
    check([t.name for t in rel.get("labelled-by", [])] == [label],
          "the %s slider is labelled by %r" % (label, [t.name for t in rel.get("labelled-by", [])]))
    text = rel["labelled-by"][0]
    check(text.getRoleName() == "label", "%r is a %s" % (label, text.getRoleName()))
    check([t.name for t in relations(text).get("label-for", [])] == [label],
          "the text %r labels %r" % (label, [t.name for t in relations(text).get("label-for", [])]))
    v = slider.queryValue()
    check((v.minimumValue, v.maximumValue) == (low, high),
          "the %s slider runs from %g to %g" % (label, v.minimumValue, v.maximumValue))
    ends = "from %s to %s" % (("0 %", "100 %") if label == "Slope" else ("0", "1"))
    check(slider.description == ends, "the %s slider is described %r" % (label, slider.description))
# Slope 1 opens the slope arm at half the track: 45 degrees of 90.
check(abs(slope.queryValue().currentValue - 50) < 1.5, "slope at %g %%" % slope.queryValue().currentValue)
check(intercept.queryValue().currentValue == 0, "intercept at %g" % intercept.queryValue().currentValue)

# The sliders through the Value interface: a steeper ramp, then one that
# starts at the middle of the palette.
slope.queryValue().currentValue = 75.0
poll("the slope at 75 %", lambda: abs(slope.queryValue().currentValue - 75) < 1.5)
shot = picture_is({0: 0})
poll("a steeper ramp", lambda: ramp_pixel(screen(), 10) > 70 and ramp_pixel(screen(), 63) == 255)
poll("the description to follow the slope", lambda: "slope 75 %" in picture.description)
intercept.queryValue().currentValue = 0.5
poll("the intercept at 0.5", lambda: abs(intercept.queryValue().currentValue - 0.5) < 0.011)
poll("a ramp black up to the middle", lambda: ramp_pixel(screen(), 31) == 0 and ramp_pixel(screen(), 63) > 0)
poll("the description to follow the intercept", lambda: "intercept 0.5" in picture.description)
tree += ["after the sliders: picture description=%r" % picture.description]

# The focus shows: the OK button and each slider look different with the
# keyboard's focus than without it.
ok = find(dialog, "push button", "OK")
for acc in (ok, slope, intercept):
    other = slope if acc is not slope else ok
    other.queryComponent().grabFocus()
    poll("focus on %r" % other.name, lambda: other.getState().contains(pyatspi.STATE_FOCUSED))
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    before = region(screen(), e)
    acc.queryComponent().grabFocus()
    poll("focus on %r" % acc.name, lambda: acc.getState().contains(pyatspi.STATE_FOCUSED))
    poll("a focus mark on %r" % acc.name, lambda: region(screen(), e) != before)
    subprocess.run(["import", "-window", "root", os.path.join(out, "focus-%s.png" % acc.name)], check=True)
press(ok)
poll("the controller to close", lambda: find(app, "dialog", "Palette controler") is None)

# A menu entry shows the focus too: the first entry of an open menu looks
# different once the keyboard moves onto the next.
subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+p"], check=True)
controler = menu_entry(app, "Controler")
poll("the menu to open", lambda: controler.getState().contains(pyatspi.STATE_SHOWING) and
     controler.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width > 0)
e = controler.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
poll("the menu on the screen", lambda: len(set(region(screen(), e))) > 1)
first = region(screen(), e)
subprocess.run(["xdotool", "key", "Down"], check=True)
poll("the menu entry's focus mark to move", lambda: region(screen(), e) != first)
subprocess.run(["xdotool", "key", "Escape"], check=True)
subprocess.run(["xdotool", "key", "Escape"], check=True)
# Quit: the viewer may be gone before its answer is.
try:
    press(menu_entry(app, "Quit"))
except GLib.GError:
    pass
check(procs[0].wait(30) == 0, "Quit ended the viewer with status %d" % procs[0].returncode)

# The error box: an alert or dialog whose text is the path as it is.
missing = "/tmp/" + "alongdirectoryname/" * 4 + "averylongfilename" * 6 + ".fits"
procs.append(subprocess.Popen([viewer, *qt_options, missing], env=env))
app = poll("the second viewer on the bus", the_app)
box = poll("the error box", lambda: find_all(app, lambda a: a.getRoleName() in ("alert", "dialog")
                                             and a.name == "Error Message"))[0]
tree += ["error box:"] + dump(box)
subprocess.run(["import", "-window", "root", os.path.join(out, "error-box.png")], check=True)
texts = " ".join(text_of(box))
check(find(box, "image", "Error") is not None, "the box's icon is not read as Error")
check("Cannot open file " + missing in texts, "the box reads %r" % texts)
check("\u200b" not in texts, "the box's text holds a zero-width space")
press(find(box, "push button", "Cancel"))
poll("the box to close", lambda: not find_all(app, lambda a: a.name == "Error Message"))
try:
    press(menu_entry(app, "Quit"))
except GLib.GError:
    pass
check(procs[1].wait(30) == 0, "Quit ended the viewer with status %d" % procs[1].returncode)
print("\n".join(tree))
