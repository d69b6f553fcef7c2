# Placeholder until generated.
QM5810_BANKS = (
    ("gpio", "MC_API_EXT_GPIO_MULTI_READ", "MC_API_EXT_GPIO_SINGLE_WRITE", None),
    ("usb", "MC_API_USB_MULTI_READ", "MC_API_USB_SINGLE_WRITE", None),
    ("vcc12", "MC_API_VCC12_MULTI_READ", "MC_API_VCC12_SINGLE_WRITE", "MC_API_VCC12_SET_DEFAULT"),
    ("vcc24", "MC_API_VCC24_MULTI_READ", "MC_API_VCC24_SINGLE_WRITE", "MC_API_VCC24_SET_DEFAULT"),
)
QM5810_OUTPUTS = tuple(
    [(f"usb{n}", "usb", True, "usb", n + 1, n) for n in range(1, 8)]
    + [(f"vcc12-{n}", "vcc12", True, "vcc12", n, n - 1) for n in range(1, 4)]
    + [(f"vcc24-{n}", "vcc24", True, "vcc24", n, n - 1) for n in range(1, 3)]
    + [(f"gpio{n}", "gpio", False, "gpio", n, n) for n in range(8)]
)
QM5610_CHANNELS = tuple((f"usb{n}", "usb", True, f"USB_CH{n}_ON", f"USB_CH{n}_OFF") for n in range(1, 9))
