#!/usr/bin/python3
"""A designer's day with the real program on a private X display, driven as a user drives it.

Starts Xvfb, the openbox window manager and Morvane on a copy of Sample.morvane, then with real
clicks and keys (xdotool): shows the font tab, clicks a cell, double-clicks it, drags a node, undoes
the drag, saves, makes another edit and quits, answering the question with "Save". The file must
then hold that last edit and not the undone one. Pictures of every step go to the folder given with
--shots, to be looked at.

usage: desktop_day.py MORVANE SAMPLE [--shots DIR]
Exits 77 (skipped) when Xvfb, openbox or xdotool is missing.
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77


def need(tool):
    if shutil.which(tool) is None:
        print(f"desktop_day: {tool} is missing; skipped")
        sys.exit(SKIP)


class Desktop:
    def __init__(self, width=1400, height=900):
        for tool in ("Xvfb", "openbox", "xdotool"):
            need(tool)
        self.tmp = tempfile.mkdtemp(prefix="desktop-day-")
        os.chmod(self.tmp, 0o700)
        self.display = None
        for n in range(200, 260):
            if not os.path.exists(f"/tmp/.X{n}-lock"):
                self.display = f":{n}"
                break
        if self.display is None:
            print("desktop_day: no free display; skipped")
            sys.exit(SKIP)
        self.fb = os.path.join(self.tmp, "fb")
        os.mkdir(self.fb)
        self.procs = []
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", f"{width}x{height}x24",
                                      "-fbdir", self.fb, "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(self.xvfb)
        for _ in range(100):
            if os.path.exists(os.path.join(self.fb, "Xvfb_screen0")):
                break
            time.sleep(0.05)
        self.env = dict(os.environ, DISPLAY=self.display, QT_QPA_PLATFORM="xcb")
        for var in ("WAYLAND_DISPLAY",):
            self.env.pop(var, None)
        home = os.path.join(self.tmp, "home")
        os.mkdir(home)
        self.env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_DATA_HOME=os.path.join(home, ".local/share"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_RUNTIME_DIR=self.tmp)
        self.procs.append(subprocess.Popen(["openbox"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)
        self.app = None
        self.log = None

    def start(self, *argv):
        self.log = open(os.path.join(self.tmp, "app.log"), "w")
        self.app = subprocess.Popen(list(argv), env=self.env, stdout=self.log, stderr=subprocess.STDOUT)
        self.procs.append(self.app)

    def xdo(self, *args, check=True):
        r = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(map(str, args))}: {r.stderr.strip()}")
        return r.stdout.strip()

    def wait_window(self, pattern, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            out = self.xdo("search", "--onlyvisible", "--name", pattern, check=False)
            if out:
                return out.split()[0]
            if self.app and self.app.poll() is not None:
                raise RuntimeError("the program ended: " + self.app_log())
            time.sleep(0.2)
        raise RuntimeError(f"no window named {pattern!r}: " + self.app_log())

    def geometry(self, window):
        out = self.xdo("getwindowgeometry", "--shell", window)
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, x, y, repeat=1):
        self.xdo("mousemove", "--sync", x, y)
        time.sleep(0.1)
        self.xdo("click", "--repeat", repeat, "--delay", 80, 1)
        time.sleep(0.4)

    def drag(self, x0, y0, x1, y1):
        self.xdo("mousemove", "--sync", x0, y0)
        time.sleep(0.1)
        self.xdo("mousedown", 1)
        for k in range(1, 9):
            self.xdo("mousemove", "--sync", x0 + (x1 - x0) * k // 8, y0 + (y1 - y0) * k // 8)
            time.sleep(0.03)
        self.xdo("mouseup", 1)
        time.sleep(0.4)

    def key(self, *keys):
        for k in keys:
            self.xdo("key", "--clearmodifiers", k)
            time.sleep(0.3)

    def raw(self):
        """The screen as (width, height, rows of BGRX bytes)."""
        d = open(os.path.join(self.fb, "Xvfb_screen0"), "rb").read()
        h = struct.unpack(">25I", d[:100])
        size, w, ht, bpl, ncol = h[0], h[4], h[5], h[12], h[19]
        off = size + ncol * 12
        return w, ht, [d[off + y * bpl: off + y * bpl + w * 4] for y in range(ht)]

    def shot(self, path):
        w, ht, rows = self.raw()
        out = []
        for row in rows:
            px = bytearray(w * 3)
            px[0::3] = row[2::4]
            px[1::3] = row[1::4]
            px[2::3] = row[0::4]
            out.append(b"\0" + bytes(px))
        raw = b"".join(out)

        def chunk(t, b):
            return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b) & 0xffffffff)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, ht, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

    def region(self, x0, y0, x1, y1, ink_only=False):
        """The pixels of a part of the screen, to compare two moments (the pointer moved away);
        with ink_only just where it is dark (outlines, not the selection drawn over them)."""
        self.xdo("mousemove", "--sync", 1, 899)
        time.sleep(0.2)
        _, _, rows = self.raw()
        part = [row[x0 * 4:x1 * 4] for row in rows[y0:y1]]
        if ink_only:
            return [bytes(dark(row, i) for i in range(0, len(row), 4)) for row in part]
        return part

    def app_log(self):
        if not self.log:
            return ""
        self.log.flush()
        return open(self.log.name).read()[-4000:]

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in self.procs:
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)


def node_of_A(path):
    """The first node of the first path of A's first layer, as the document stores it."""
    text = open(path, encoding="utf-8").read()
    m = re.search(r"glyphname = A;.*?nodes = \(\s*\"([-\d.]+) ([-\d.]+) ", text, re.S)
    return (float(m.group(1)), float(m.group(2))) if m else None


def main():
    args = sys.argv[1:]
    shots = None
    if "--shots" in args:
        i = args.index("--shots")
        shots = args[i + 1]
        del args[i:i + 2]
    morvane, sample = args
    desk = Desktop()
    work = tempfile.mkdtemp(prefix="desktop-day-doc-")
    doc = os.path.join(work, "Sample.morvane")
    shutil.copy(sample, doc)
    step = [0]

    def picture(name):
        if shots:
            os.makedirs(shots, exist_ok=True)
            step[0] += 1
            desk.shot(os.path.join(shots, f"{step[0]:02d}-{name}.png"))

    try:
        desk.start(morvane, doc)
        win = desk.wait_window("Sample.morvane")
        desk.xdo("windowactivate", "--sync", win, check=False)
        desk.xdo("windowsize", "--sync", win, 1200, 800)
        desk.xdo("windowmove", "--sync", win, 0, 0)
        time.sleep(1.0)
        picture("opened")
        # The font tab: the first tab of the bar.
        desk.key("ctrl+alt+1")
        picture("font-tab")
        wx, wy, ww, wh = desk.geometry(win)
        tab_bar = (wx, wy + 18, wx + ww, wy + 44)  # below the menu bar
        tabs_before = desk.region(*tab_bar)
        cell = find_cell(desk, win)
        failures = []
        desk.click(*cell)
        picture("cell-clicked")
        if desk.region(*tab_bar) != tabs_before:
            failures.append("a single click on a cell changed the tabs")
        desk.click(*cell, repeat=2)
        time.sleep(1.0)
        picture("cell-opened")
        if desk.region(*tab_bar) == tabs_before:
            failures.append("a double click on a cell opened no tab")
        canvas = (wx + 10, wy + 60, wx + ww - 30, wy + wh - 30)
        before_drag = desk.region(*canvas, ink_only=True)
        node = find_node(desk, win)
        desk.drag(node[0], node[1], node[0] + 40, node[1])
        picture("node-dragged")
        if desk.region(*canvas, ink_only=True) == before_drag:
            failures.append("dragging the node changed nothing on screen")
        desk.key("ctrl+z")
        picture("undone")
        if desk.region(*canvas, ink_only=True) != before_drag:
            failures.append("Ctrl+Z did not bring back the outline as it was")
        desk.key("ctrl+s")
        time.sleep(0.5)
        after_save = node_of_A(doc)
        desk.drag(node[0], node[1], node[0], node[1] - 40)
        picture("edited-again")
        desk.key("ctrl+q")
        time.sleep(1.0)
        picture("save-question")
        desk.key("Return")  # the default button: Save
        for _ in range(50):
            if desk.app.poll() is not None:
                break
            time.sleep(0.2)
        final = node_of_A(doc)
        ok = not failures
        for f in failures:
            print("desktop_day: " + f)
        if desk.app.poll() is None:
            print("desktop_day: the program did not quit after the question was answered")
            ok = False
        if after_save != node_of_A(sample):
            print(f"desktop_day: Ctrl+S after the undo wrote {after_save}, not the original node {node_of_A(sample)}")
            ok = False
        if final is None or final == after_save:
            print(f"desktop_day: quitting with Save did not write the last edit ({final})")
            ok = False
        print(f"desktop_day: {'passed' if ok else 'FAILED'}; node of A: sample {node_of_A(sample)}, "
              f"after the undo and Ctrl+S {after_save}, after Save on quit {final}")
        if not ok:
            print(desk.app_log())
        return 0 if ok else 1
    except Exception as e:
        picture("failure")
        print(f"desktop_day: {e}")
        return 1
    finally:
        desk.stop()
        shutil.rmtree(work, ignore_errors=True)


def dark(row, i):
    """Whether the pixel at byte offset i of a BGRX row is dark ink."""
    return row[i] < 90 and row[i + 1] < 90 and row[i + 2] < 90


def black(row, i):
    """Whether the pixel at byte offset i of a BGRX row is an outline's fill (the metric lines
    drawn behind outlines are dark grey, not black)."""
    return row[i] < 40 and row[i + 1] < 40 and row[i + 2] < 40


def blue(row, i):
    """Whether the pixel at byte offset i of a BGRX row is the blue of a node's handle."""
    return row[i] > row[i + 2] + 30 and row[i] < 220


def ink_blobs(desk, left, top, right, bottom, min_height, dark=dark):
    """Dark shapes in a part of the screen, as bounding boxes (x0, y0, x1, y1), left to right.
    Found on a grid of 3 x 3 pixel cells so that strokes touching at an angle stay one shape."""
    _, _, rows = desk.raw()
    step = 3
    dark_cells = set()
    for y in range(top, bottom, step):
        for x in range(left, right, step):
            if any(dark(rows[y + dy], (x + dx) * 4) for dy in range(step) for dx in range(step)):
                dark_cells.add((x, y))
    blobs, seen = [], set()
    for start in sorted(dark_cells):
        if start in seen:
            continue
        stack, box = [start], [start[0], start[1], start[0], start[1]]
        seen.add(start)
        while stack:
            x, y = stack.pop()
            box = [min(box[0], x), min(box[1], y), max(box[2], x + step), max(box[3], y + step)]
            for nx, ny in ((x + step, y), (x - step, y), (x, y + step), (x, y - step)):
                if (nx, ny) in dark_cells and (nx, ny) not in seen:
                    seen.add((nx, ny))
                    stack.append((nx, ny))
        if box[3] - box[1] >= min_height:
            blobs.append(tuple(box))
    return sorted(blobs)


def find_cell(desk, win):
    """The centre of the first glyph cell of the font tab's grid (the grid lies right of the
    sidebar; a cell's glyph is far taller than the texts around it)."""
    x, y, w, h = desk.geometry(win)
    blobs = ink_blobs(desk, x + 240, y + 60, x + w - 20, y + min(h, 450) - 10, 30)
    if not blobs:
        raise RuntimeError("no glyph cell found in the font tab")
    x0, y0, x1, y1 = blobs[0]
    return (x0 + x1) // 2, (y0 + y1) // 2


def find_node(desk, win):
    """The first node of A in its edit tab: the bottom left corner of its left stem."""
    _, _, rows = desk.raw()
    x, y, w, h = desk.geometry(win)
    blobs = ink_blobs(desk, x + 10, y + 60, x + w - 30, y + h - 30, 100, dark=black)
    if not blobs:
        raise RuntimeError("no glyph found in the edit tab")
    x0, y0, x1, y1 = blobs[0]
    # The node's handle: the blue square drawn over the bottom left corner of the stem.
    handle = [(xx, yy) for yy in range(y1 - 12, y1 + 12) for xx in range(x0 - 12, x0 + 16)
              if blue(rows[yy], xx * 4)]
    if handle:
        xs, ys = [p[0] for p in handle], [p[1] for p in handle]
        return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2
    raise RuntimeError("no node found")


if __name__ == "__main__":
    sys.exit(main())
