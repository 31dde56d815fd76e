#!/usr/bin/env python3
# The sweep an engineer would otherwise write by hand with pyserial and
# time.sleep: the baseline compare.py measures the command line against.
# Prints "v, r1, ..., r10" for each velocity from FROM to TO.
#   python3 bench/script-peer/sweep.py /dev/ttyUSB0 100 129 [--motor 1]
# Needs pyserial (Debian: python3-serial).
import argparse
import sys
import time

import serial

PULSE_DIV = 5
MICROSTEP_INDEX = 4  # 16 microsteps


def exchange(port, request, reply_size):
    port.write(bytes(request))
    reply = port.read(reply_size)
    if len(reply) < reply_size:
        sys.exit(f"sweep.py: no reply to {bytes(request).hex(' ')}")
    return reply


def datagram(port, motor, register, d1=0, d2=0, d3=0, read=False):
    address = motor * 32 + register * 2 + (1 if read else 0)
    return exchange(port, [0x23, address, d1, d2, d3], 4)


def set_velocity(port, motor, v):
    datagram(port, motor, 5, 0, (v >> 8) & 0xFF, v & 0xFF)


def sweep(port, motor, first, last):
    step = 1 if last >= first else -1
    for v in range(first, last + step, step):
        set_velocity(port, motor, v)
        while True:
            r = datagram(port, motor, 5, read=True)
            actual = r[2] * 256 + r[3]
            if (actual - 4096 if actual >= 2048 else actual) == v:
                break
        time.sleep(0.017)
        readings = []
        for _ in range(10):
            readings.append(exchange(port, b"s", 4)[1 + motor])
            time.sleep(0.018)
        print(", ".join(str(x) for x in [v] + readings), flush=True)


def velocity(text):
    v = int(text)
    if not -2047 <= v <= 2047:  # beyond, the 12-bit actual velocity never matches
        raise argparse.ArgumentTypeError(f"{v} is outside -2047..2047")
    return v


def main():
    ap = argparse.ArgumentParser(description="Sweeps a motor and prints its load readings.")
    ap.add_argument("port")
    ap.add_argument("first", metavar="FROM", type=velocity)
    ap.add_argument("last", metavar="TO", type=velocity)
    ap.add_argument("--motor", type=int, choices=range(3), default=1)
    a = ap.parse_args()
    try:
        with serial.Serial(a.port, 19200, bytesize=8, parity="N", stopbits=1, xonxoff=False,
                           rtscts=False, timeout=1, write_timeout=1) as port:
            ident = exchange(port, [0xFF], 10)
            if not ident.startswith(b"DI910 V3.") or ident[9] <= 0x30:
                sys.exit(f"sweep.py: not the board: {ident!r}")
            port.reset_input_buffer()
            datagram(port, a.motor, 10, 0x00, 0x03, 0x03)
            r = datagram(port, a.motor, 12, read=True)
            datagram(port, a.motor, 12, 0x00, PULSE_DIV * 16 + (r[2] & 0x0F), MICROSTEP_INDEX)
            port.write(bytes([0x53, a.motor, 8]))
            try:
                sweep(port, a.motor, a.first, a.last)
            except BaseException:
                # Whatever ended the sweep, the motor must not keep turning;
                # the reply is not waited for, the first failure is reported.
                try:
                    port.reset_input_buffer()
                    port.write(bytes([0x23, a.motor * 32 + 10, 0, 0, 0]))
                except serial.SerialException:
                    pass
                raise
            set_velocity(port, a.motor, 0)
    except serial.SerialException as e:
        sys.exit(f"sweep.py: {e}")
    except KeyboardInterrupt:
        sys.exit(130)


if __name__ == "__main__":
    main()
