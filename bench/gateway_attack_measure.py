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
  replies  24 WebSocket clients that each ask for six replies of 15 MiB and
           never read: RSS at the start, its peak and after, against the
           bound of 256 MiB for all clients, and an honest client's round
           trips meanwhile;
  logline  one message whose "type" is 15 MiB: the longest line of the log
           files and what standard output grew by;
  registration
           a registration host (HTTPS on loopback, with a certificate made
           for the run) that answers 1 GiB, and one that answers a 200 MiB
           error body: for each, the time until the client hears the
           registration failed and why, RSS at the start, its peak and
           after, how much the host could send, and an honest client's
           round trips meanwhile; each also under a cap above its size, as
           the baseline (the streamed 1 GiB then takes some 7 GiB).

Round trips are printed as median and 95th percentile. Figures, not checks:
run by hand, e.g.
  python3 bench/gateway_attack_measure.py build/gatewaysvc/qcvgtwysvc

With --baseline OTHER and --rounds N, the memory attack (or the replies
attack) runs N rounds on each program in turn and the medians of its figures
are printed beside the baseline's:
  python3 bench/gateway_attack_measure.py --rounds 3 --baseline old/qcvgtwysvc new/qcvgtwysvc memory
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
    """One message, its fragments joined; control frames are passed over."""
    message = bytearray()
    while True:
        first, second = recv_exact(s, 2)
        n = second & 0x7F
        if n == 126:
            n = struct.unpack("!H", recv_exact(s, 2))[0]
        elif n == 127:
            n = struct.unpack("!Q", recv_exact(s, 8))[0]
        payload = recv_exact(s, n)
        if first & 0x08:
            continue
        message += payload
        if first & 0x80:
            return message.decode(errors="replace")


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


def settled(pid, honest, pause):
    """RSS and its peak once the service has had `pause` seconds and served
    one more request."""
    time.sleep(pause)
    ask_version(honest)
    return status_bytes(pid, "VmRSS"), status_bytes(pid, "VmHWM")


def figures(trips):
    if not trips:
        return "no round trips"
    trips = sorted(trips)
    return f"median {statistics.median(trips):.1f} ms, p95 {trips[int(len(trips) * 0.95) - 1 if len(trips) > 1 else 0]:.1f} ms"


class Service:
    def __init__(self, program, settings=None):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="gwattack-"))
        model = json.loads((ROOT / "gatewaysvc/example/Descriptor.json").read_text())
        self.port = free_port()
        model["gateway"]["quintrel"]["listener"]["port"][".value"] = str(free_port())
        model["gateway"]["connectioninfo"]["webendpointport"][".value"] = str(self.port)
        for path, value in (settings or {}).items():
            node = model
            *folders, name = path.strip("/").split("/")
            for folder in folders:
                node = node.setdefault(folder, {".kind": "obj"})
            node[name] = {".kind": "param", ".type": "string", ".access": "rw", ".value": value}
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


def honest_beside(attack, honest, port, seconds=20):
    """Starts 24 attackers and times the honest client's round trips for
    `seconds` meanwhile: the trips, the honest socket and the attackers."""
    threads = [threading.Thread(target=attack) for _ in range(24)]
    for t in threads:
        t.start()
    trips = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            trip, ok = ask_version(honest)
            trips.append(trip)
        except OSError:
            honest = ws_connect(port)
        time.sleep(0.05)
    return trips, honest, threads


def close_all(clients):
    for s in clients:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()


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

    trips, honest, threads = honest_beside(attack, honest, service.port)
    stop.set()
    close_all(clients)
    for t in threads:
        t.join()
    after, peak = settled(pid, honest, 5)
    print(f"memory: RSS start {start / MIB:.0f} MiB, peak {peak / MIB:.0f} MiB, after {after / MIB:.0f} MiB; "
          f"honest {len(trips)} round trips, {figures(trips)}")
    service.stop()
    return summary(start, peak, after, trips)


def summary(start, peak, after, trips):
    count = len(trips)
    trips = sorted(trips) or [float("nan")]
    return {"start MiB": start / MIB, "peak MiB": peak / MIB, "after MiB": after / MIB,
            "round trips": count, "median ms": statistics.median(trips),
            "p95 ms": trips[max(int(len(trips) * 0.95) - 1, 0)]}


def replies(program):
    """24 clients each ask for six replies of 15 MiB (a "version" whose
    "context" comes back) and never read: RSS at the start, its peak and
    after, against the bound of all clients' replies (256 MiB), and an honest
    client's round trips meanwhile."""
    service = Service(program)
    pid = service.process.pid
    honest = ws_connect(service.port)
    ask_version(honest)
    start = status_bytes(pid, "VmRSS")
    message = '{"type":"version","context":"' + "c" * (15 * MIB) + '"}'
    clients = []

    def attack():
        try:
            s = ws_connect(service.port, timeout=60)
            clients.append(s)
            for _ in range(6):
                ws_send(s, message)
        except OSError:
            pass

    trips, honest, threads = honest_beside(attack, honest, service.port)
    for t in threads:
        t.join()
    close_all(clients)
    after, peak = settled(pid, honest, 5)
    print(f"replies: RSS start {start / MIB:.0f} MiB, peak {peak / MIB:.0f} MiB, after {after / MIB:.0f} MiB; "
          f"honest {len(trips)} round trips, {figures(trips)}")
    service.stop()
    return summary(start, peak, after, trips)


def compare(programs, rounds, run):
    """The memory or replies attack, `rounds` times on each program in turn:
    medians."""
    results = {name: [] for name in programs}
    for _ in range(rounds):
        for name, program in programs.items():
            print(f"{name}: ", end="", flush=True)
            results[name].append(globals()[run](program))
    for name, runs in results.items():
        medians = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
        print(f"{name} (medians of {rounds}): " + ", ".join(f"{key} {value:.1f}" for key, value in medians.items()))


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


class AnsweringHost:
    """An HTTPS host on loopback that answers every request with `status` and
    a body of `size` bytes, sent in 1 MiB parts (with its length when
    `announced`); counts what it could send."""

    def __init__(self, folder, status, size, announced):
        import http.server
        import ssl
        self.cert = folder / "host.pem"
        key = folder / "host.key"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost",
                        "-keyout", str(key), "-out", str(self.cert)], check=True, capture_output=True)
        self.sent = 0
        host = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def answer(self):
                length = int(self.headers.get("Content-Length") or 0)
                if length:
                    self.rfile.read(length)
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                if announced:
                    self.send_header("Content-Length", str(size))
                self.send_header("Connection", "close")
                self.end_headers()
                part = b"{" + b" " * (MIB - 1)
                left = size
                try:
                    while left > 0:
                        chunk = part[:min(left, MIB)]
                        self.wfile.write(chunk)
                        host.sent += len(chunk)
                        left -= len(chunk)
                        part = b" " * MIB
                except OSError:
                    pass

            do_GET = do_POST = do_PUT = do_DELETE = answer

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(str(self.cert), str(key))
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def registration(program):
    # Each answer under the default cap, and as a baseline in the same run
    # under a cap above its size: what the answer costs when it is taken.
    answers = (("1 GiB answer", 200, 1024 * MIB, True), ("1 GiB answer without its length", 200, 1024 * MIB, False),
               ("200 MiB error body", 500, 200 * MIB, False))
    for (name, status, size, announced), cap in ((a, c) for a in answers for c in ("default", str(2048 * MIB))):
        folder = pathlib.Path(tempfile.mkdtemp(prefix="gwreghost-"))
        host = AnsweringHost(folder, status, size, announced)
        settings = {"/gateway/registration/host": f"https://localhost:{host.port}",
                    "/gateway/tls/cafile": str(host.cert)}
        if cap != "default":
            settings["/gateway/registration/maxresponsesize"] = cap
        service = Service(program, settings)
        pid = service.process.pid
        honest = ws_connect(service.port)
        ask_version(honest)
        start = status_bytes(pid, "VmRSS")
        client = ws_connect(service.port)
        client.settimeout(300)
        trips = []
        done = threading.Event()

        unanswered = []

        def probe():
            while not done.is_set():
                try:
                    trips.append(ask_version(honest)[0])
                except OSError:
                    # Not answered within the socket's 10 s: the honest
                    # connection is of no more use.
                    unanswered.append(1)
                    return
                time.sleep(0.02)

        prober = threading.Thread(target=probe)
        begun = time.monotonic()
        prober.start()
        ws_send(client, '{"command":"register","data":{"flag":"start"}}')
        outcome = None
        while outcome is None:
            try:
                text = ws_recv(client)
            except OSError as error:
                outcome = {"data": {"status": f"the client's connection ended ({error})"}}
                break
            try:
                reply = json.loads(text)
            except ValueError:
                reply = {"data": {"status": f"a reply of {len(text)} bytes that is no JSON"}}
            if reply.get("data", {}).get("status") not in (None, "started"):
                outcome = reply
        took = time.monotonic() - begun
        # The prober's last round trips, after the failure.
        time.sleep(1)
        done.set()
        prober.join()
        try:
            after, peak = settled(pid, honest if not unanswered else ws_connect(service.port), 2)
        except OSError:
            after, peak = status_bytes(pid, "VmRSS"), status_bytes(pid, "VmHWM")
        print(f"registration, {name}, cap {cap}: \"{outcome['data'].get('status')}\" "
              f"(\"{str(outcome['data'].get('errorType'))[:60]}\") after {took * 1000:.0f} ms; RSS start {start / MIB:.0f} MiB, "
              f"peak {peak / MIB:.0f} MiB, after {after / MIB:.0f} MiB; the host sent {host.sent / MIB:.0f} MiB; "
              f"honest {len(trips)} round trips, {figures(trips)}" + (", then one unanswered" if unanswered else ""))
        client.close()
        honest.close()
        service.stop()
        host.stop()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    args = sys.argv[1:]
    options = {}
    while args and args[0] in ("--rounds", "--baseline"):
        options[args[0]] = args[1]
        args = args[2:]
    if not args:
        sys.exit(__doc__)
    if "--baseline" in options:
        compare({"baseline": options["--baseline"], "this": args[0]}, int(options.get("--rounds", "3")),
                (args[1:] or ["memory"])[0])
    else:
        for run in args[1:] or ["memory", "idle", "logline"]:
            globals()[run](args[0])
