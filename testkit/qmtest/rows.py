"""The windows' output rows as the benchmark's main-loop probe names them
("USB3", "VCC12_2"), each with what the board's request log shows when it is
switched, taken from the boards' contracts through qmboard: one map for the
soak and the benchmark."""

from typing import Dict, Tuple

from qmboard import qm5610, qm5810


def probe_name(output: str) -> str:
    """The tools' name of an output as the probe names its row: usb3 -> USB3, vcc12-2 -> VCC12_2."""
    return output.upper().replace("-", "_")


# QM5810 window row -> (operation, first argument) of its switch: "USB3" -> ("MC_API_USB_SINGLE_WRITE", "4").
QM5810_SWITCHES: Dict[str, Tuple[str, str]] = {
    probe_name(o.name): (o.bank.write_op, str(o.target)) for o in qm5810.OUTPUTS if o.in_all
}
# QM5610 window row -> the operations of its switch on and off: "USB3" -> ("USB_CH3_ON", "USB_CH3_OFF").
QM5610_SWITCHES: Dict[str, Tuple[str, str]] = {probe_name(c.name): (c.on_op, c.off_op) for c in qm5610.CHANNELS}
