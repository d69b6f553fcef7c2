"""Our protocol's request frames, for a test or a benchmark that plays a client
that is not our library (one that asks and leaves without reading, say):
COBS of command, sequence, payload and CRC-16/CCITT-FALSE, between delimiters."""

HELLO = 0x01


def crc16(data: bytes) -> int:
    crc = 0xFFFF
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def request_frame(command: int, sequence: int, payload: bytes = b"") -> bytes:
    raw = bytes([command, sequence & 0xFF]) + payload
    raw += crc16(raw).to_bytes(2, "big")
    out, block = bytearray(), bytearray()
    for byte in raw:
        if byte == 0:
            out += bytes([len(block) + 1]) + block
            block = bytearray()
        else:
            block.append(byte)
    out += bytes([len(block) + 1]) + block
    return b"\x00" + bytes(out) + b"\x00"
