"""Drives a built program through the accessibility bus (AT-SPI), as a user would:
start it, find its widgets by role and name, press buttons, tick boxes, type into
entries, read labels and answer dialogs. Run under a private X server and D-Bus
session (testkit/isolated.sh, or qmtest.display)."""

import ctypes
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

DEFAULT_TIMEOUT = 10.0
# Starting a program and seeing it on the accessibility bus, on a loaded machine.
START_TIMEOUT = 20.0


def warm_up_registry():
    """Brings the accessibility bus and its registry up: a program that starts
    while they are still being launched may never register (seen on two cores)."""
    pyatspi.Registry.getDesktop(0).childCount


def _name(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def _role(acc):
    try:
        return acc.getRoleName()
    except Exception:
        return ""


def walk(acc):
    """Every accessible below acc, depth first, in tree (packing) order."""
    try:
        count = acc.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is None:
            continue
        yield child
        yield from walk(child)


def text_of(acc):
    """The text a user reads on a widget: an entry's content, else its name."""
    try:
        t = acc.queryText()
        return t.getText(0, -1)
    except Exception:
        return _name(acc)


def press(acc):
    """Clicks acc with the pointer, as a user would. A click through the
    accessibility action would run the handler inside the bus's own dispatch, and
    a handler that runs a modal dialog would then hold the bus until it closes."""
    try:
        ext = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    except Exception:
        ext = None
    if ext is not None and ext.width > 0 and ext.height > 0 and acc.getState().contains(pyatspi.STATE_SHOWING):
        x, y = ext.x + ext.width // 2, ext.y + ext.height // 2
        # "mousemove --sync" waits for a motion, which never comes when the pointer
        # is already there (a second click on the same widget): click in place then.
        here = subprocess.run(["xdotool", "getmouselocation", "--shell"], capture_output=True, text=True,
                              check=True).stdout.split()
        if f"X={x}" in here and f"Y={y}" in here:
            subprocess.run(["xdotool", "click", "1"], check=True)
        else:
            subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)
        return
    action = acc.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("click", "press", "activate", "toggle"):
            action.doAction(i)
            return
    action.doAction(0)


def is_checked(acc):
    return acc.getState().contains(pyatspi.STATE_CHECKED)


def wait_for(predicate, timeout=DEFAULT_TIMEOUT, interval=0.05, what="condition"):
    end = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except Exception:
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


def focusable_controls(root):
    """The controls below root that a user reaches with Tab: the focusable ones,
    and the combos, whose focus lands on a button of their own."""
    return [a for a in walk(root) if _role(a) == "combo box" or a.getState().contains(pyatspi.STATE_FOCUSABLE)]


class FocusWatch:
    """What a screen reader is told as the focus moves: each accessible that
    gained the focus, as (role, name, description), in order.

        with FocusWatch() as focus:
            key("Tab")
            focus.wait(lambda seen: seen and seen[-1][1] == "Open")"""

    def __init__(self):
        self.seen = []

    def _on(self, event):
        if event.detail1:
            source = event.source
            told = (_role(source), _name(source), getattr(source, "description", "") or "")
            # GTK tells a focus change once for the widget and once for the window's focus.
            if not self.seen or self.seen[-1] != told:
                self.seen.append(told)

    def __enter__(self):
        pyatspi.Registry.registerEventListener(self._on, "object:state-changed:focused")
        return self

    def __exit__(self, *exc):
        pyatspi.Registry.deregisterEventListener(self._on, "object:state-changed:focused")
        return False

    def wait(self, predicate, timeout=DEFAULT_TIMEOUT, what="a focus change"):
        """Takes the bus's events until predicate(seen) holds."""
        from gi.repository import GLib
        context = GLib.MainContext.default()
        end = time.monotonic() + timeout
        while not predicate(self.seen):
            if time.monotonic() > end:
                raise TimeoutError(f"timed out waiting for {what}; focus went to {self.seen!r}")
            while context.iteration(False):
                pass
            time.sleep(0.02)
        return self.seen


def key(*keys):
    """Types keys on the display's keyboard ("Tab", "alt+o", "Return"), as a user would."""
    subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=True)


class Dialog:
    """A message dialog: primary and secondary texts, and its OK button."""

    def __init__(self, frame):
        self.frame = frame
        self.role = _role(frame)
        labels = [text_of(a) for a in walk(frame) if _role(a) == "label"]
        labels = [t for t in labels if t]
        self.primary = labels[0] if labels else ""
        self.secondary = labels[1] if len(labels) > 1 else ""
        self.modal = frame.getState().contains(pyatspi.STATE_MODAL)

    def ok(self):
        for a in walk(self.frame):
            if _role(a) == "push button" and _name(a).replace("_", "") in ("OK", "Ok"):
                press(a)
                return
        raise LookupError("dialog has no OK button")


class Row:
    """One blinking output row, found by the start of its status label."""

    def __init__(self, app, label_prefix):
        self.app = app
        self.prefix = label_prefix
        self.box = self._find_box()

    def _find_box(self):
        for acc in walk(self.app.root()):
            if _role(acc) == "label" and _name(acc).startswith(self.prefix):
                return acc.parent
        raise LookupError(f"no row whose label starts with {self.prefix!r}")

    def _children(self, role):
        return [self.box.getChildAtIndex(i) for i in range(self.box.childCount)
                if _role(self.box.getChildAtIndex(i)) == role]

    def _button(self, name):
        for b in self._children("push button"):
            if _name(b) == name:
                return b
        raise LookupError(name)

    def high(self):
        press(self._button("High"))

    def low(self):
        press(self._button("Low"))

    def clear(self):
        press(self._button("clear counter"))

    def blink(self, on=True):
        box = self._children("check box")[0]
        if is_checked(box) != on:
            press(box)
        wait_for(lambda: is_checked(box) == on, what="Blink state")

    def label(self):
        # The status label is the row's first label ("Blink speed(ms):" is the second).
        return _name(self._children("label")[0])

    def counter(self):
        return text_of(self._children("text")[0])

    def period(self):
        return text_of(self._children("text")[1])

    def set_period(self, text):
        self.app.set_text(self._children("text")[1], text)


class App:
    """A program under test, started with its own environment."""

    def __init__(self, proc, out_path, err_path):
        self.proc = proc
        self.out_path = out_path
        self.err_path = err_path
        self._root = None
        self._kept = None

    @classmethod
    def start(cls, argv, env=None, timeout=DEFAULT_TIMEOUT, attempts=1):
        """Starts argv with env added to ours and waits for its window. On a loaded
        machine a program has been seen, now and then, never to appear on the
        accessibility bus: with attempts=2 a second start is then made."""
        for attempt in range(1, attempts + 1):
            try:
                return cls._start_once(argv, env, timeout)
            except TimeoutError as e:
                if attempt == attempts:
                    raise
                print(f"note: {e}; starting it once more", file=sys.stderr)

    @classmethod
    def _start_once(cls, argv, env, timeout):
        warm_up_registry()
        full_env = dict(os.environ)
        full_env.update(env or {})
        full_env.pop("NO_AT_BRIDGE", None)
        out = tempfile.NamedTemporaryFile(prefix="qm-out-", delete=False)
        err = tempfile.NamedTemporaryFile(prefix="qm-err-", delete=False)
        proc = subprocess.Popen(argv, env=full_env, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        app = cls(proc, out.name, err.name)
        try:
            app._root = wait_for(app._find_application, timeout, what=f"{argv[0]} on the accessibility bus")
            wait_for(lambda: app.window(), timeout, what="its window")
        except Exception:
            app.close()
            raise
        return app

    def _find_application(self):
        if self.proc.poll() is not None:
            raise RuntimeError(f"program ended early with {self.proc.returncode}: {self.stderr()}")
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            try:
                if a is not None and a.get_process_id() == self.proc.pid:
                    return a
            except Exception:
                continue
        return None

    def root(self):
        return self._root

    def frames(self):
        return [self._root.getChildAtIndex(i) for i in range(self._root.childCount)]

    def window(self):
        """The main window (the first frame that is not a dialog)."""
        for f in self.frames():
            if _role(f) == "frame":
                return f
        return None

    def _read(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stdout(self):
        """What the program printed on standard output so far."""
        return self._kept[0] if self._kept else self._read(self.out_path)

    def stderr(self):
        return self._kept[1] if self._kept else self._read(self.err_path)

    def find_all(self, role=None, name=None, prefix=None, within=None):
        found = []
        for acc in walk(within or self.window()):
            if role and _role(acc) != role:
                continue
            n = _name(acc)
            if name is not None and n != name:
                continue
            if prefix is not None and not n.startswith(prefix):
                continue
            found.append(acc)
        return found

    def find(self, role=None, name=None, prefix=None, within=None, timeout=DEFAULT_TIMEOUT):
        return wait_for(lambda: (self.find_all(role, name, prefix, within) or [None])[0], timeout,
                        what=f"{role} {name or prefix or ''}")

    def click(self, target):
        """Presses a push button given by its caption, or any accessible."""
        acc = self.find("push button", name=target) if isinstance(target, str) else target
        press(acc)

    def toggle(self, name, on=True):
        box = self.find("check box", name=name)
        if is_checked(box) != on:
            press(box)
        wait_for(lambda: is_checked(box) == on, what=f"{name} state")

    def row(self, label_prefix):
        return Row(self, label_prefix)

    def siblings(self, label):
        """The widgets packed beside the label whose text is label, the label among them."""
        box = self.find("label", name=label).parent
        return [box.getChildAtIndex(i) for i in range(box.childCount)]

    def beside(self, label):
        """The widget packed right after the label whose text is label."""
        row = self.siblings(label)
        return row[[_name(c) for c in row].index(label) + 1]

    def gpio_line_buttons(self):
        """qm5810_testap's line buttons, each packed right after its "GPIO<line>:" label."""
        return [self.beside(f"GPIO{line}:") for line in range(8)]

    @staticmethod
    def gpio_captions(buttons):
        """What the line buttons show: each is named after its line ("GPIO3"), and
        its description is its caption ("HI", "LO", "ERROR", or empty)."""
        return [b.description for b in buttons]

    def message_bars(self):
        """The window's message bars (role alert), shown or hidden."""
        return [a for a in walk(self.window()) if _role(a) == "alert"]

    def shown_message_bar(self):
        """The window's message bar while it shows; None while it is hidden or
        the window has none."""
        for bar in self.message_bars():
            if bar.getState().contains(pyatspi.STATE_SHOWING):
                return bar
        return None

    def message(self):
        """The text of the window's message bar while it shows; "" while it is
        hidden or the window has none."""
        bar = self.shown_message_bar()
        if bar is None:
            return ""
        return " ".join(_name(a) for a in walk(bar) if _role(a) == "label" and _name(a))

    def message_kind(self):
        """The shown message bar's name, which GTK gives after its type
        ("Error", "Warning", "Information"), and the names of the buttons
        showing on it; None while no bar shows."""
        bar = self.shown_message_bar()
        if bar is None:
            return None
        buttons = [_name(a) for a in walk(bar)
                   if _role(a) == "push button" and a.getState().contains(pyatspi.STATE_SHOWING)]
        return _name(bar), buttons

    def labels(self, within=None):
        return [_name(a) for a in walk(within or self.window()) if _role(a) == "label"]

    def label(self, prefix):
        return _name(self.find("label", prefix=prefix))

    def set_text(self, entry, text):
        editable = entry.queryEditableText()
        editable.setTextContents(text)

    def select_tab(self, name):
        tab = self.find("page tab", name=name)
        tablist = tab.parent
        for i in range(tablist.childCount):
            if tablist.getChildAtIndex(i) == tab or _name(tablist.getChildAtIndex(i)) == name:
                tablist.querySelection().selectChild(i)
                return tab
        raise LookupError(name)

    def combo_value(self, combo):
        """The entry a combo shows (its name is what it is for, "Device")."""
        selection = combo.querySelection()
        return _name(selection.getSelectedChild(0)) if selection.nSelectedChildren else ""

    def combo_select(self, combo, entry_name):
        """Opens the combo's list with the pointer and picks the entry entry_name."""
        press(combo)
        item = wait_for(lambda: next((a for a in walk(combo) if _role(a) == "menu item" and _name(a) == entry_name
                                      and a.getState().contains(pyatspi.STATE_SHOWING)), None),
                        what=f"combo entry {entry_name}")
        press(item)
        wait_for(lambda: self.combo_value(combo) == entry_name, what=f"combo showing {entry_name}")

    def dialogs(self):
        return [Dialog(f) for f in self.frames() if _role(f) in ("alert", "dialog")
                and f.getState().contains(pyatspi.STATE_SHOWING)]

    def wait_dialog(self, timeout=DEFAULT_TIMEOUT):
        frame = wait_for(lambda: next((f for f in self.frames() if _role(f) in ("alert", "dialog")
                                       and f.getState().contains(pyatspi.STATE_SHOWING)), None),
                         timeout, what="a dialog")
        wait_for(lambda: len([a for a in walk(frame) if _role(a) == "label" and _name(a)]) >= 1,
                 timeout, what="the dialog's texts")
        return Dialog(frame)

    def wait_for(self, predicate, timeout=DEFAULT_TIMEOUT, what="condition"):
        return wait_for(predicate, timeout, what=what)

    def close_window(self):
        """Asks the main window to close the way a window manager's close button
        does (WM_DELETE_WINDOW, sent through Xlib); the program then ends by itself."""
        window = int(subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                                    capture_output=True, text=True, check=True).stdout.split()[-1])

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(None)
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x11.XCloseDisplay(display)

    def focus_window(self):
        """Gives the main window the keyboard focus (there is no window manager)."""
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window_id()], check=True)

    def to_front(self):
        """Raises the program's windows above the others' (there is no window
        manager), so that the pointer reaches the program a test clicks."""
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                             capture_output=True, text=True).stdout.split()
        for window in ids:
            subprocess.run(["xdotool", "windowraise", window], check=True)

    def window_id(self):
        """The X window id of the program's main window, for xdotool or import."""
        return subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.proc.pid)],
                              capture_output=True, text=True, check=True).stdout.split()[-1]

    def screenshot(self, path):
        """Saves the main window as a PNG file, once its last frame is drawn."""
        time.sleep(0.5)
        subprocess.run(["import", "-window", self.window_id(), path], check=True)

    def running(self):
        return self.proc.poll() is None

    def close(self):
        """Ends the program if it still runs (terminate, then kill) and gives its
        exit status; what it printed stays readable, its files go."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self._kept is None:
            self._kept = (self._read(self.out_path), self._read(self.err_path))
            for path in (self.out_path, self.err_path):
                os.unlink(path)
        return self.proc.returncode
