#!/usr/bin/env python3
"""The service under three of the red team's attacks, at their scale, on loopback.

Starts the given qcvgtwysvc on a copy of the example model in a folder of its
own (standard output into gateway.console there) and runs, one after the
other:

  memory   24 WebSocket clients that each send 15 MiB messages and never read:
           RSS at the start, its peak (VmHWM) and after every client closed,
           and an honest client's "version" round trips meanwhile;
  idle     500 connections that send nothing (re-opened from 127.0.0.x as they
           are dropped) for 30 s: of 30 honest probes (a new connection and a
           "version" each, 2 s patience) how many are served, and their round
           trips;
  logline  one message whose "type" is 15 MiB: the longest line of the log
           files and what standard output grew by.

Round trips are printed as median and 95th percentile. Figures, not checks:
run by hand, e.g.
  python3 bench/gateway_attack_measure.py build/gatewaysvc/qcvgtwysvc
"""

import base64
import json
import os
import pathlib
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
MIB = 1024 * 1024


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def ws_connect(port, source=None, timeout=10.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                 source_address=(source, 0) if source else None)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        part = s.recv(4096)
        if not part:
            raise ConnectionError("closed in the handshake")
        answer += part
    if b" 101 " not in answer.split(b"\r\n", 1)[0]:
        raise ConnectionError(answer.split(b"\r\n", 1)[0].decode())
    return s


def ws_send(s, text):
    data = text.encode()
    n = len(data)
    if n < 126:
        header = struct.pack("!BB", 0x81, 0x80 | n)
    elif n < 65536:
        header = struct.pack("!BBH", 0x81, 0x80 | 126, n)
    else:
        header = struct.pack("!BBQ", 0x81, 0x80 | 127, n)
    # A mask of zeros leaves the payload as it is.
    s.sendall(header + b"\0\0\0\0" + data)


def recv_exact(s, n):
    data = bytearray()
    while len(data) < n:
        part = s.recv(n - len(data))
        if not part:
            raise ConnectionError("closed")
        data += part
    return bytes(data)


def ws_recv(s):
    first, second = recv_exact(s, 2)
    n = second & 0x7F
    if n == 126:
        n = struct.unpack("!H", recv_exact(s, 2))[0]
    elif n == 127:
        n = struct.unpack("!Q", recv_exact(s, 8))[0]
    return recv_exact(s, n).decode(errors="replace")


def ask_version(s):
    start = time.monotonic()
    ws_send(s, '{"type":"version"}')
    reply = ws_recv(s)
    return (time.monotonic() - start) * 1000, '"version"' in reply


def status_bytes(pid, field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1]) * 1024
    return 0


def figures(trips):
    if not trips:
        return "no round trips"
    trips = sorted(trips)
    return f"median {statistics.median(trips):.1f} ms, p95 {trips[int(len(trips) * 0.95) - 1 if len(trips) > 1 else 0]:.1f} ms"


class Service:
    def __init__(self, program):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="gwattack-"))
        model = json.loads((ROOT / "gatewaysvc/example/Descriptor.json").read_text())
        self.port = free_port()
        model["gateway"]["quintrel"]["listener"]["port"][".value"] = str(free_port())
        model["gateway"]["connectioninfo"]["webendpointport"][".value"] = str(self.port)
        (self.folder / "Descriptor.json").write_text(json.dumps(model))
        self.console = self.folder / "gateway.console"
        out = open(self.console, "wb")
        self.process = subprocess.Popen([program, "-datapath", str(self.folder)], stdout=out,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while b"BridgeService: ready" not in self.console.read_bytes():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("the service did not start")
            time.sleep(0.2)

    def stop(self):
        self.process.terminate()
        self.process.wait(60)
        shutil.rmtree(self.folder, ignore_errors=True)


def memory(program):
    service = Service(program)
    pid = service.process.pid
    honest = ws_connect(service.port)
    ask_version(honest)
    start = status_bytes(pid, "VmRSS")
    message = '{"type":"' + "m" * (15 * MIB) + '"}'
    clients = []
    stop = threading.Event()

    def attack():
        try:
            s = ws_connect(service.port, timeout=60)
            clients.append(s)
            while not stop.is_set():
                ws_send(s, message)
        except OSError:
            pass

    threads = [threading.Thread(target=attack) for _ in range(24)]
    for t in threads:
        t.start()
    trips = []
    end = time.monotonic() + 20
    while time.monotonic() < end:
        try:
            trip, ok = ask_version(honest)
            trips.append(trip)
        except OSError:
            honest = ws_connect(service.port)
        time.sleep(0.05)
    stop.set()
    for s in clients:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()
    for t in threads:
        t.join()
    time.sleep(5)
    ask_version(honest)
    after = status_bytes(pid, "VmRSS")
    peak = status_bytes(pid, "VmHWM")
    print(f"memory: RSS start {start / MIB:.0f} MiB, peak {peak / MIB:.0f} MiB, after {after / MIB:.0f} MiB; "
          f"honest {len(trips)} round trips, {figures(trips)}")
    service.stop()


def idle(program):
    service = Service(program)
    held = []
    stop = threading.Event()

    def attack():
        n = 0
        while not stop.is_set():
            alive = []
            for s in held:
                try:
                    s.setblocking(False)
                    if s.recv(1, socket.MSG_PEEK) == b"":
                        s.close()
                        continue
                except BlockingIOError:
                    pass
                except OSError:
                    s.close()
                    continue
                alive.append(s)
            held[:] = alive
            while len(held) < 500 and not stop.is_set():
                n += 1
                try:
                    held.append(socket.create_connection(("127.0.0.1", service.port), timeout=2,
                                                         source_address=(f"127.0.{n // 250 % 250}.{2 + n % 250}", 0)))
                except OSError:
                    break
            time.sleep(0.05)

    attacker = threading.Thread(target=attack)
    attacker.start()
    time.sleep(2)
    served = 0
    trips = []
    for _ in range(30):
        try:
            start = time.monotonic()
            s = ws_connect(service.port, timeout=2)
            trip, ok = ask_version(s)
            s.close()
            if ok:
                served += 1
                trips.append((time.monotonic() - start) * 1000)
        except OSError:
            pass
        time.sleep(0.9)
    stop.set()
    attacker.join()
    for s in held:
        s.close()
    print(f"idle: honest served {served} of 30 (connect and version: {figures(trips)})")
    service.stop()


def logline(program):
    service = Service(program)
    before = service.console.stat().st_size
    s = ws_connect(service.port)
    ws_send(s, '{"type":"' + "t" * (15 * MIB) + '"}')
    ws_recv(s)
    trip, _ = ask_version(s)
    longest = 0
    for log in service.folder.glob("Gateway.*.log"):
        with open(log, "rb") as f:
            longest = max([longest] + [len(line) for line in f])
    print(f"logline: longest log line {longest} bytes, standard output grew {service.console.stat().st_size - before} "
          f"bytes; next round trip {trip:.1f} ms")
    s.close()
    service.stop()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for run in sys.argv[2:] or ["memory", "idle", "logline"]:
        globals()[run](sys.argv[1])
