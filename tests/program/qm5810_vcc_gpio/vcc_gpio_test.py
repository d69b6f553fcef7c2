"""qm5810_testap's "Vcc I/O" and "GPIO" tabs driven as a technician would, through
the accessibility bus, with the recording libQM5810 behind the program."""

import sys
import time

from atspi_app import App
from recording import Recording, built


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def siblings(app, label):
    """The widgets packed beside the label whose text is label, the label first."""
    box = app.find("label", name=label).parent
    return [box.getChildAtIndex(i) for i in range(box.childCount)]


def answer(app, primary, secondary):
    dialog = app.wait_dialog()
    check((dialog.primary, dialog.secondary) == (primary, secondary),
          f"dialog {dialog.primary!r} / {dialog.secondary!r}, wanted {primary!r} / {secondary!r}")
    check(dialog.modal, "the default-setting dialog is modal")
    dialog.ok()
    app.wait_for(lambda: not app.dialogs(), what="the dialog to close")


def wait_calls(rec, expected, timeout=10.0):
    """Waits until the call log holds exactly expected."""
    end = time.monotonic() + timeout
    while rec.calls() != expected:
        if time.monotonic() > end:
            raise AssertionError(f"calls {rec.calls()}, wanted {expected}")
        time.sleep(0.05)


def vcc_tab(app, rec):
    app.select_tab("Vcc I/O")

    rec.forget()
    app.click("set Vcc12")
    answer(app, "set success", "V12 port:1 level:LO")
    wait_calls(rec, ["MC_API_VCC12_SET_DEFAULT(0,0)"])

    _, port, _, level, _ = siblings(app, "V24:")
    app.combo_select(port, "2")
    app.combo_select(level, "HI")
    rec.script({"MC_API_VCC24_SET_DEFAULT": -1})
    rec.forget()
    app.click("set Vcc24")
    answer(app, "set fail", "v24 port:2 level:HI")
    wait_calls(rec, ["MC_API_VCC24_SET_DEFAULT(1,1)"])

    row = app.row("VCC12 2 :")
    rec.forget()
    row.high()
    app.wait_for(lambda: row.label() == "VCC12 2 :HI ", what="VCC12 2 high")
    wait_calls(rec, ["MC_API_VCC12_SINGLE_WRITE(2,1)"])
    rec.forget()
    app.row("VCC24 1 :").low()
    app.wait_for(lambda: app.row("VCC24 1 :").label() == "VCC24 1 :LO", what="VCC24 1 low")
    wait_calls(rec, ["MC_API_VCC24_SINGLE_WRITE(1,0)"])


def status_labels(app):
    page = app.find("page tab", name="Vcc I/O")
    return [t for t in app.labels(within=page) if t.startswith(("VCC12", "VCC24"))]


def open_and_close(app, rec):
    rec.script({"MC_API_VCC12_MULTI_READ": 5, "MC_API_VCC24_MULTI_READ": -1, "MC_API_EXT_GPIO_MULTI_READ": 5})
    rec.forget()
    app.click("Open")
    refreshed = ["VCC12 1 :HI", "VCC12 2 :LO", "VCC12 3 :HI", "VCC24 1 :ERROR", "VCC24 2 :ERROR"]
    app.wait_for(lambda: status_labels(app) == refreshed, what=f"refreshed Vcc labels, have {status_labels(app)}")
    reads = [c for c in rec.calls() if c.endswith("MULTI_READ()")]
    check(reads == ["MC_API_USB_MULTI_READ()", "MC_API_VCC12_MULTI_READ()", "MC_API_VCC24_MULTI_READ()",
                    "MC_API_EXT_GPIO_MULTI_READ()"], f"status reads {reads}")

    app.select_tab("GPIO")
    app.wait_for(lambda: captions(app) == ["HI", "LO", "HI", "LO", "LO", "LO", "LO", "LO"],
                 what=f"GPIO captions after Open, have {captions(app)}")

    app.click("Close")
    reset = ["VCC12 1 :", "VCC12 2 :", "VCC12 3 :", "VCC24 1 :", "VCC24 2 :"]
    app.wait_for(lambda: status_labels(app) == reset, what=f"reset Vcc labels, have {status_labels(app)}")
    app.wait_for(lambda: captions(app) == [""] * 8, what="empty GPIO captions")


_line_buttons = {}


def line_button(app, line):
    """Line button of GPIO line: the button packed right after its "GPIO<line>:" label."""
    if line not in _line_buttons:
        row = siblings(app, f"GPIO{line}:")
        names = [c.name for c in row]
        _line_buttons[line] = row[names.index(f"GPIO{line}:") + 1]
    return _line_buttons[line]


def captions(app):
    return [line_button(app, line).name for line in range(8)]


def scan_reads(rec):
    return rec.calls().count("MC_API_EXT_GPIO_MULTI_READ()")


def gpio_tab(app, rec):
    app.select_tab("GPIO")
    rec.script({"MC_API_EXT_GPIO_SINGLE_READ.3": 1})
    rec.forget()
    app.click(line_button(app, 3))
    app.wait_for(lambda: line_button(app, 3).name == "LO", what="line 3 driven low")
    app.click(line_button(app, 6))
    app.wait_for(lambda: line_button(app, 6).name == "HI", what="line 6 driven high")
    wait_calls(rec, ["MC_API_EXT_GPIO_SINGLE_READ(3)", "MC_API_EXT_GPIO_SINGLE_WRITE(3,0)",
                     "MC_API_EXT_GPIO_SINGLE_READ(6)", "MC_API_EXT_GPIO_SINGLE_WRITE(6,1)"])

    scan_label = app.find("label", prefix="scan time:")
    rec.script({"MC_API_EXT_GPIO_MULTI_READ": 0x81})
    app.click("SCAN")
    app.wait_for(lambda: scan_label.name == "scan time:1", what="one scan counted")
    check(captions(app) == ["HI", "LO", "LO", "LO", "LO", "LO", "LO", "HI"], f"scan captions {captions(app)}")

    # The call log tells when scans happen; the label must count them from 0.
    rec.forget()
    app.toggle("Auto Scan", True)
    app.wait_for(lambda: scan_reads(rec) >= 3, what="auto scans")
    app.toggle("Auto Scan", False)
    time.sleep(0.8)
    stopped = scan_reads(rec)
    time.sleep(1.0)
    check(scan_reads(rec) == stopped, "the auto scan stops after one more tick")
    app.wait_for(lambda: scan_label.name == f"scan time:{stopped}",
                 what=f"scan time:{stopped} on the label, have {scan_label.name!r}")


def main():
    rec = Recording()
    app = App.start([built("qm5810_testap")], rec.env())
    try:
        vcc_tab(app, rec)
        open_and_close(app, rec)
        gpio_tab(app, rec)
    finally:
        app.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
