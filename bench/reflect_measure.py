#!/usr/bin/env python3
"""Hand-run measurement of qntldev as a UDP reflector on loopback: the bytes
it sends back for the bytes a (forged) sender sends it.

  errors:   one datagram of 65507 bytes packed with lines that each earn an
            error reply ("get {x}").
  identify: N datagrams "identify {}" from one address, as fast as they go.

    python3 bench/reflect_measure.py path/to/qntldev [errors|identify] [N] [conf lines...]

Every datagram goes to 127.0.0.1; every wait is bounded.
"""
import os, socket, sys, time

from bounds_measure import start_qntldev, stop_qntldev

PORT = 24298


def collect(s, quiet):
    count = size = 0
    s.settimeout(60)
    while True:
        try:
            data = s.recv(70000)
        except socket.timeout:
            return count, size
        count += 1
        size += len(data)
        s.settimeout(quiet)


def main():
    program = os.path.abspath(sys.argv[1])
    mode = sys.argv[2] if len(sys.argv) > 2 else "errors"
    args = sys.argv[3:]
    numbers = [a for a in args if a.isdigit()]
    extra = [a for a in args if not a.isdigit()]
    n = int(numbers[0]) if numbers else 3000
    # Info level, so that the start-up line says when it listens.
    p, folder = start_qntldev(program, PORT, ["log-level = info"] + extra)
    try:
        for _ in range(600):
            if b"QND004I" in open(os.path.join(folder, "out.txt"), "rb").read():
                break
            time.sleep(0.05)
        else:
            raise SystemExit("qntldev did not start")
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16 * 1024 * 1024)
        s.bind(("127.0.0.1", 0))
        t0 = time.monotonic()
        if mode == "errors":
            line = b"get {x}\n"
            payload = line * (65507 // len(line))
            s.sendto(payload, ("127.0.0.1", PORT))
            sent, what = len(payload), f"one datagram of {len(payload)} bytes, {len(payload) // len(line)} bad lines"
        else:
            for _ in range(n):
                s.sendto(b"identify {}\n", ("127.0.0.1", PORT))
            sent, what = 12 * n, f"{n} identify datagrams of 12 bytes"
        count, size = collect(s, 2.0)
        elapsed = time.monotonic() - t0
        print(f"{what}: {count} answers, {size} bytes back in {elapsed:.1f} s; "
              f"{size / sent:.3f} bytes out per byte in")
    finally:
        stop_qntldev(p, folder)


if __name__ == "__main__":
    main()
