#!/usr/bin/env python3
"""A lab that lies, for the relay driver on Wine: it serves one device, "fake1", from FIFOs made
as `airlab --serve` makes them, and answers each I/O control as the request's first four bytes
(a number, the case) say. The Wine side checks what reached the caller."""
import os
import struct
import select
import sys
import time

REQUEST_MAGIC, ANSWER_MAGIC = 0x31515256, 0x31415256
HELLO, CONTROL = 1, 2

# The statuses the lab sends for the machine's device errors (lab/serve/relay_frames.cpp), by
# case number 0x100 + row.
STATUSES = [0xC0000010, 0xC00000A3, 0xC0000001, 0xC00000BB, 0xC000000D, 0xC0000023,
            0x80000011, 0xC000009D]


def answer(sequence, status, information, output):
    return struct.pack("<5I", ANSWER_MAGIC, 20 + len(output), sequence, status,
                       information) + output


def main():
    folder = sys.argv[1]
    os.mkdir(folder, 0o700)
    for name in ("to-lab", "from-lab"):
        os.mkfifo(os.path.join(folder, name), 0o600)
    to_lab = os.open(os.path.join(folder, "to-lab"), os.O_RDONLY | os.O_NONBLOCK)
    from_lab = os.open(os.path.join(folder, "from-lab"), os.O_RDWR)
    print("fake lab: waiting", flush=True)
    pending = b""
    connected = False
    while True:
        select.select([to_lab], [], [], 0.05)
        try:
            chunk = os.read(to_lab, 65536)
        except BlockingIOError:
            continue
        if not chunk:
            # No writer: before the relay came, it has not come yet; after, it has gone.
            if connected:
                break
            time.sleep(0.05)
            continue
        connected = True
        pending += chunk
        while len(pending) >= 8:
            magic, length = struct.unpack_from("<2I", pending)
            if magic != REQUEST_MAGIC or len(pending) < length:
                break
            frame, pending = pending[:length], pending[length:]
            _, _, sequence, kind, code, out_length, name_length = struct.unpack_from("<7I", frame)
            if kind == HELLO:
                os.write(from_lab, answer(sequence, 0, 7, b"fake1\0\0"))
                continue
            body = frame[28 + name_length:]
            in_place = code & 3 != 0
            caller = body[len(body) - out_length:] if in_place else b""
            case = struct.unpack_from("<I", body)[0]
            print(f"fake lab: case 0x{case:x}", flush=True)
            if case == 1:    # in place: four bytes written over the caller's, the rest left
                os.write(from_lab, answer(sequence, 0, 4, b"\x01\x02\x03\x04" + caller[4:]))
            elif case == 2:  # buffered: three bytes returned
                os.write(from_lab, answer(sequence, 0, 3, b"\xAA\xBB\xCC"))
            elif case == 3:  # a partial answer: a warning with its count
                os.write(from_lab, answer(sequence, 0x80000005, 2, b"\x05\x06" + caller[2:]))
            elif 0x100 <= case < 0x100 + len(STATUSES):
                os.write(from_lab, answer(sequence, STATUSES[case - 0x100], 0, caller))
            elif case == 4:  # a lie: more output than the caller has room for
                os.write(from_lab, answer(sequence, 0, 0, b"\x00" * (out_length + 1)))
            elif case == 5:  # a lie: the answer to another request
                os.write(from_lab, answer(sequence + 1, 0, 0, caller))
            else:
                os.write(from_lab, answer(sequence, 0xC0000001, 0, caller))
    print("fake lab: done", flush=True)


main()
