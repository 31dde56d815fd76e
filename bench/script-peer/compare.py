#!/usr/bin/env python3
# Times the command line's sweep against sweep.py, the script an engineer
# would write instead, on the board emulator: unpaced (the pure cost of each
# program) and paced (--pace, a 19200-baud line's timing). Each round runs
# both programs in both modes, each against its own fresh emulator; the time
# per sample comes from the emulator's request log, not from the programs.
#   python3 bench/script-peer/compare.py --velocities 30 --rounds 3
# Needs the built tree (--build, default: build/ in the repository) and
# pyserial for sweep.py (Debian: python3-serial).
import argparse
import re
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
MOTOR = 1  # the default of both programs
FIRST_VELOCITY = 100
WAIT_MS = 17 + 10 * 18  # the waits each sample holds, in both programs
BYTES_PER_SAMPLE = 77  # velocity write 9, two polls 18, ten load queries 50
BYTE_MS = 10 / 19.2  # one 8N1 byte at 19200 baud
LOG_LINE = re.compile(r"^\[\s*([0-9.]+)\]\s+(\S+)((?:\s+[0-9a-f]{2})+)\s*$")


def script_python():
    """An interpreter that has pyserial: this one, else the system's."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and subprocess.run([candidate, "-c", "import serial"],
                                        capture_output=True).returncode == 0:
            return candidate
    sys.exit("compare.py: pyserial is missing (Debian: python3-serial)")


class Emulator:
    """One torvex-board-sim with --log; its log is kept in a file."""

    def __init__(self, binary, paced, log_path):
        self.log_path = log_path
        self.log = open(log_path, "w")
        args = [str(binary), "--log"] + (["--pace"] if paced else [])
        try:
            self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=self.log, text=True)
        except BaseException:
            self.log.close()
            raise
        try:
            ready, _, _ = select.select([self.proc.stdout], [], [], 10)
            self.device = self.proc.stdout.readline().strip() if ready else ""
            if not self.device:
                raise RuntimeError(f"the emulator printed no device (exit {self.proc.poll()})")
        except BaseException:
            self.stop()
            raise

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.log.close()

    def requests(self):
        """(seconds, kind, bytes) of each request the board received."""
        out = []
        with open(self.log_path) as f:
            for line in f:
                m = LOG_LINE.match(line)
                if m:
                    out.append((float(m[1]), m[2], bytes.fromhex(m[3])))
        return out


def cadence_ms(requests, velocities):
    """Mean time per sample from the 2nd velocity write to the last one."""
    address = MOTOR * 32 + 5 * 2
    writes = [(t, b) for t, kind, b in requests if kind == "datagram" and b[1] == address]
    # The last write is the stop; a run that lacks it, or a velocity, did not
    # do what is measured.
    stop = bytes([0x23, address, 0, 0, 0])
    if len(writes) != velocities + 1 or writes[-1][1] != stop:
        raise RuntimeError(f"{len(writes)} velocity writes, expected {velocities} and the stop")
    return (writes[-2][0] - writes[1][0]) * 1000 / (velocities - 2)


def readings_of(text):
    """velocity -> its ten readings, from lines that begin "v, r1, ..., r10"."""
    rows = {}
    for line in text.splitlines():
        fields = [f.strip() for f in line.split(",")]
        if len(fields) >= 11 and all(re.fullmatch(r"-?\d+", f) for f in fields[:11]):
            rows[int(fields[0])] = [int(f) for f in fields[1:11]]
    return rows


def run_one(program, paced, args, work, python):
    """One run against a fresh emulator: (cadence ms, wall s, readings)."""
    last = FIRST_VELOCITY + args.velocities - 1
    sim = Emulator(args.build / "tools/board-sim/torvex-board-sim", paced, work / "sim.log")
    try:
        if program == "script":
            cmd = [python, str(HERE / "sweep.py"), sim.device, str(FIRST_VELOCITY), str(last)]
        else:
            out = work / "out.txt"
            out.unlink(missing_ok=True)
            cmd = [str(args.build / "src/cli/torvex-profiler-cli"), "run", "--port", sim.device,
                   "--from", str(FIRST_VELOCITY), "--to", str(last), "--output", str(out),
                   "--quiet", "--settings", str(work / "empty.ini")]
        # Generous: a sample takes a quarter of a second paced.
        limit = 30 + args.velocities * 2
        started = time.monotonic()
        try:
            done = subprocess.run(cmd, capture_output=True, text=True, timeout=limit)
        except subprocess.TimeoutExpired:
            raise RuntimeError(f"{program} did not finish within {limit} s")
        wall = time.monotonic() - started
        if done.returncode != 0:
            raise RuntimeError(f"{program} exited with {done.returncode}: {done.stderr.strip()}")
    finally:
        sim.stop()
    text = done.stdout if program == "script" else (work / "out.txt").read_text()
    readings = readings_of(text)
    if sorted(readings) != list(range(FIRST_VELOCITY, last + 1)):
        raise RuntimeError(f"{program} recorded {len(readings)} of {args.velocities} velocities")
    return cadence_ms(sim.requests(), args.velocities), wall, readings


def spread(values, digits):
    return (f"{statistics.median(values):8.{digits}f} "
            f"({min(values):.{digits}f}..{max(values):.{digits}f})")


def main():
    root = HERE.parent.parent
    ap = argparse.ArgumentParser(description="Times the command line against sweep.py.")
    ap.add_argument("--velocities", type=int, default=30, help="samples per run (>= 3)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--build", type=Path, default=root / "build", help="the built tree")
    args = ap.parse_args()
    if args.velocities < 3 or args.rounds < 1:
        ap.error("--velocities must be at least 3 and --rounds at least 1")
    python = script_python()
    modes = ("unpaced", "paced")
    results = {(m, p): [] for m in modes for p in ("script", "cli")}
    with tempfile.TemporaryDirectory(prefix="script-peer-") as tmp:
        work = Path(tmp)
        (work / "empty.ini").write_text("")  # the command line's defaults, not the user's
        for r in range(args.rounds):
            for mode in modes:
                # Alternated, so that neither program always runs second.
                order = ("script", "cli") if r % 2 == 0 else ("cli", "script")
                for program in order:
                    try:
                        run = run_one(program, mode == "paced", args, work, python)
                    except (RuntimeError, OSError) as e:
                        sys.exit(f"compare.py: round {r + 1}, {mode}: {e}")
                    results[(mode, program)].append(run)
                    print(f"round {r + 1} {mode:7} {program:6} {run[0]:7.1f} ms/sample "
                          f"{run[1]:6.2f} s", file=sys.stderr, flush=True)

    print(f"\n{args.velocities} velocities, {args.rounds} rounds; per sample: median (range)")
    print(f"floor: waits {WAIT_MS} ms per sample; paced, plus {BYTES_PER_SAMPLE} bytes * "
          f"{BYTE_MS:.3f} ms = {WAIT_MS + BYTES_PER_SAMPLE * BYTE_MS:.0f} ms")
    print(f"{'mode':8} {'program':8} {'per sample ms':>24} {'whole process s':>22}")
    for mode in modes:
        figures = {}
        for program in ("script", "cli"):
            runs = results[(mode, program)]
            cadences, walls = [c for c, _, _ in runs], [w for _, w, _ in runs]
            figures[program] = (statistics.median(cadences), statistics.median(walls))
            print(f"{mode:8} {program:8} {spread(cadences, 1):>24} {spread(walls, 2):>22}")
        s, c = figures["script"], figures["cli"]
        print(f"{mode:8} {'cli/script':10} {c[0] / s[0]:20.3f} {c[1] / s[1]:22.3f}")
    # Both follow the same protocol against the same seeded load model: any
    # difference in the readings means one of them did not.
    first = results[("unpaced", "script")][0][2]
    mismatched = sum(1 for runs in results.values() for _, _, r in runs if r != first)
    if mismatched:
        sys.exit(f"compare.py: the readings of {mismatched} runs differ from the first run's")
    print("readings: identical in every run")


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(130)  # every process started has been ended on the way out
