#!/usr/bin/env python3
"""Writes the committed seed corpus of the fuzz targets (corpus/<target>/):
typical inputs that take each target through its main paths at once."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def cobs(data):
    out, block = bytearray(), bytearray()
    for b in data:
        if b == 0:
            out += bytes([len(block) + 1]) + block
            block = bytearray()
        else:
            block.append(b)
            if len(block) == 254:
                out += bytes([255]) + block
                block = bytearray()
    return bytes(out + bytes([len(block) + 1]) + block)


def frame(command, sequence, payload=b""):
    raw = bytes([command, sequence]) + bytes(payload)
    c = crc16(raw)
    return b"\0" + cobs(raw + bytes([c >> 8, c & 0xFF])) + b"\0"


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


for name, text in [("period_1000", b"1000"), ("below_minimum", b"299"), ("leading_zero", b"0300"),
                   ("minus", b"-500"), ("space", b" 500"), ("point", b"12.5"), ("letters", b"abc"),
                   ("high_bytes", b"\xff\x80\xc3\xa9"), ("int_max", b"2147483647"), ("eleven_nines", b"9" * 11),
                   ("nul_inside", b"12\x0034")]:
    write("charToint_fuzz", name, text)

# Emulator side: board (0 QM5810, 1 QM5610), version text length, then the stream.
QM5810 = [(0x01, b""), (0x02, b""), (0x03, b""), (0x10, b""), (0x11, b"\x04\x01"), (0x12, b""), (0x13, b"\x02\x01"),
          (0x14, b"\x02\x01"), (0x15, b""), (0x16, b"\x01\x00"), (0x17, b"\x01\x01"), (0x18, b""), (0x19, b"\x03"),
          (0x1A, b"\x07\x01")]
QM5610 = [(0x01, b""), (0x02, b""), (0x03, b""), (0x20, b"\x03\x01"), (0x20, b"\x08\x00"), (0x21, b"")]
write("emulator_requests_fuzz", "qm5810_every_command",
      b"\x00\x10QM5810 FW fuzz" + b"".join(frame(c, i + 1, p) for i, (c, p) in enumerate(QM5810)))
write("emulator_requests_fuzz", "qm5610_every_command",
      b"\x01\x10QM5610 FW fuzz" + b"".join(frame(c, i + 1, p) for i, (c, p) in enumerate(QM5610)))
write("emulator_requests_fuzz", "refused_requests",
      b"\x00\x00" + frame(0x11, 1, b"\x09\x01") + frame(0x21, 2) + frame(0x10, 3, b"\x01") + frame(0x55, 4))
write("emulator_requests_fuzz", "garbage_then_request",
      b"\x00\x00\xa5\x5a\x13\x37\x00\xff\x81\x02\x7e\x99\xc3\x42" + frame(0x10, 9))
write("emulator_requests_fuzz", "control_lines", b"\x00\x00gpio 3 1\ngpio 9 1\nsensor 200\nsensor auto\n")
write("emulator_requests_fuzz", "sensor_lines", b"\x01\x00sensor 255\nsensor 0\nsensor 256\nsensor auto\n")


# Library side: operation, then chunks [kind][length][bytes]. kind & 3: noise,
# frame, refusal, corrupt frame; (kind >> 2) & 3: this sequence, the one before,
# the one after, the first byte; kind & 0x40: the first byte is the command.
def chunk(kind, data):
    return bytes([kind, len(data)]) + data


write("library_answers_fuzz", "firmware_text", b"\x00" + chunk(1, b"QM5810 FW 1.0.0"))
write("library_answers_fuzz", "text_of_49", b"\x01" + chunk(1, b"v" * 49))
write("library_answers_fuzz", "text_too_long", b"\x00" + chunk(1, b"x" * 60))
write("library_answers_fuzz", "stale_then_good", b"\x02" + chunk(1 | 4, b"\x0f") + chunk(1, b"\x2a"))
write("library_answers_fuzz", "noise_then_refusal", b"\x08" + chunk(0, b"\xa5\x5a\x00\xff\x81") + chunk(2, b"\x04"))
write("library_answers_fuzz", "corrupt_then_good", b"\x06" + chunk(3, b"\x01") + chunk(1, b"\x01"))
write("library_answers_fuzz", "wrong_command", b"\x05" + chunk(1 | 0x40, b"\x91\x01"))
# A finding of the fuzzer: an answer with an empty version text.
write("library_answers_fuzz", "empty_text_answer", b"\x00\x00\x00\x91\x01")
