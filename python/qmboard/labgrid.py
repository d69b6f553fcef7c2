"""A QM5810 output as a labgrid digital output, so that labgrid's
DigitalOutputPowerDriver can power a device under test from one of the board's
USB ports or Vcc outputs. Load it through the environment file's imports:

    imports:
      - qmboard.labgrid
    targets:
      main:
        resources:
          NetworkSerialPort: {host: exporter, port: 3010, protocol: raw, speed: 9600}
        drivers:
          QM5810OutputDriver: {output: usb3}
          DigitalOutputPowerDriver: {delay: 2.0}

The board is bound through a NetworkSerialPort (raw or rfc2217, as ser2net
serves it) or a local serial port (RawSerialPort, USBSerialPort), and is held
open only while the driver is active. An output name the board does not have
is refused at activation, with the names it has. Tested with labgrid 0.4.1
(Debian 12); the names it uses (Driver, DigitalOutputProtocol, the resources'
host, port, protocol) are those of current labgrid too."""

from typing import Optional

import attr
from labgrid.driver.common import Driver
from labgrid.driver.exception import ExecutionError
from labgrid.factory import target_factory
from labgrid.protocol import DigitalOutputProtocol
from labgrid.resource.common import NetworkResource

from .qm5810 import OUTPUTS, Qm5810

try:  # labgrid reaches a remote place's exporter through its proxy
    from labgrid.util.proxy import proxymanager
except ImportError:  # pragma: no cover - every labgrid that has NetworkSerialPort has it
    proxymanager = None

# The device schemes of a NetworkSerialPort's protocols, as our libraries take them.
_SCHEMES = {"raw": "tcp", "rfc2217": "rfc2217"}


def device_of(port) -> str:
    """The device name that the board library opens for a bound resource."""
    if isinstance(port, NetworkResource):
        protocol = getattr(port, "protocol", "rfc2217")
        if protocol not in _SCHEMES:
            raise ExecutionError(f"a NetworkSerialPort of protocol {protocol!r} is not served: "
                                 f"use {' or '.join(_SCHEMES)}")
        host, number = port.host, port.port
        if proxymanager is not None:
            host, number = proxymanager.get_host_and_port(port)
        if ":" in host and not host.startswith("["):
            host = f"[{host}]"
        return f"{_SCHEMES[protocol]}://{host}:{number}"
    return port.port


@target_factory.reg_driver
@attr.s(eq=False)
class QM5810OutputDriver(Driver, DigitalOutputProtocol):
    """One output of a QM5810 (usb1..usb7, vcc12-1..vcc12-3, vcc24-1,
    vcc24-2, gpio0..gpio7) as a digital output: get() and set(True/False),
    inverted with invert: true. A switch is read back; a board that does not
    answer raises qmboard's NoAnswer."""

    bindings = {"port": {"NetworkSerialPort", "RawSerialPort", "USBSerialPort"}}
    output = attr.ib(validator=attr.validators.instance_of(str))
    invert = attr.ib(default=False, validator=attr.validators.instance_of(bool))

    def __attrs_post_init__(self) -> None:
        super().__attrs_post_init__()
        self.board: Optional[Qm5810] = None

    def on_activate(self) -> None:
        names = [o.name for o in OUTPUTS]
        if self.output.lower() not in names:
            raise ExecutionError(f"{self.output!r} is no output of a QM5810; its outputs are {', '.join(names)}")
        self.board = Qm5810(device_of(self.port))

    def on_deactivate(self) -> None:
        board, self.board = self.board, None
        if board is not None:
            board.close()

    @Driver.check_active
    def set(self, status: bool) -> None:
        assert self.board is not None
        self.board.set(**{self.output.lower(): bool(status) != self.invert})

    @Driver.check_active
    def get(self) -> bool:
        assert self.board is not None
        return bool(self.board.get(self.output.lower())) != self.invert
