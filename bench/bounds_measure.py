#!/usr/bin/env python3
"""Hand-run measurement of qntldev under many connections on loopback.

Two floods against one qntldev, each measured the same way before and after
a change: descriptors and resident memory of qntldev, how many of the
flood's connections it still holds, and whether a client that connected
before the flood is still answered (and how fast).

  lines: N connections each send B bytes of one line without its "\\n".
  conns: N connections that send nothing, with qntldev's descriptor limit
         lowered (--nofile) so that the flood reaches it (or N at least
         max-connections, 4096 by default).

Afterwards 20 new clients, each from a loopback address of its own, ask
once; the figure is how many of them are answered.

Two more floods are measured against an honest prober that connects anew
once a second for 30 s, asks once and closes (its round trips: median, p95,
max):

  subscribe: N connections from 5 addresses each send one "subscribe".
  starttls:  N connections from 5 addresses each send "starttls {}" and
             nothing more; the prober also starts TLS each time. Resident
             memory is followed during the flood and after every flood
             connection is closed.
  tlsquiet:  as starttls, but each connection completes its handshake and
             then stays quiet (4000 by default).
  burst:     N plain connections (4096 by default) each ask once and stay
             until all are open, then all close; memory after the burst
             shows what came back.

    python3 bench/bounds_measure.py path/to/qntldev lines [N [B]] [conf lines...]
    python3 bench/bounds_measure.py path/to/qntldev conns [N [--nofile F]] [conf lines...]
    python3 bench/bounds_measure.py path/to/qntldev subscribe [N] [conf lines...]
    python3 bench/bounds_measure.py path/to/qntldev starttls [N] [conf lines...]
    python3 bench/bounds_measure.py path/to/qntldev tlsquiet [N] [conf lines...]
    python3 bench/bounds_measure.py path/to/qntldev burst [N] [conf lines...]

Every socket goes to 127.0.0.1; every wait is bounded.
"""
import os, resource, shutil, socket, ssl, subprocess, sys, tempfile, threading, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLE = os.path.join(ROOT, "vdevice", "example")
PORT = 24297
REQUEST = b'get {"path":"/Audio/Main/Gain"}\n'
NEW_CLIENTS = 20


def status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.strip()
    return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0]), len(os.listdir(f"/proc/{pid}/fd"))


def ask(s):
    s.settimeout(10)
    t0 = time.monotonic()
    try:
        s.sendall(REQUEST)
        reply = b""
        while not reply.endswith(b"\n"):
            chunk = s.recv(4096)
            if not chunk:
                return "closed", 0.0
            reply += chunk
        return "answered", (time.monotonic() - t0) * 1000
    except OSError as e:
        return f"failed ({e.__class__.__name__})", 0.0


def still_open(s):
    """Whether qntldev still holds the connection: what it sent is read
    first, so that a reply waiting unread does not hide its close."""
    s.setblocking(False)
    try:
        while s.recv(65536) != b"":
            pass
        return False
    except (BlockingIOError, ssl.SSLWantReadError):
        return True
    except OSError:
        return False


def start_qntldev(program, port, extra, preexec=None):
    """qntldev from the example in a folder of its own, listening on loopback
    at the port with the extra conf lines; its output goes to out.txt there.
    Returns the process and the folder."""
    folder = tempfile.mkdtemp(prefix="qntl_bounds_")
    shutil.copytree(EXAMPLE, folder, dirs_exist_ok=True)
    with open(os.path.join(folder, "qntldev.conf"), "w") as f:
        f.write(f"listener = 127.0.0.1:{port}\nbroadcast = false\nsubnet-broadcast = false\n"
                "localhost-broadcast = false\nlog-level = warning\n"
                "meters = MeterLeft:meter_left.txt,MeterRight:meter_right.txt\n"
                "storage-root-path = storage\n" + "".join(line + "\n" for line in extra))
    log = open(os.path.join(folder, "out.txt"), "wb")
    p = subprocess.Popen([program], cwd=folder, stdin=subprocess.PIPE, stdout=log, stderr=log, preexec_fn=preexec)
    return p, folder


def stop_qntldev(p, folder):
    p.kill()
    p.wait()
    shutil.rmtree(folder, ignore_errors=True)


def read_line(s):
    reply = b""
    while not reply.endswith(b"\n"):
        chunk = s.recv(4096)
        if not chunk:
            return None
        reply += chunk
    return reply


def probe(port, tls):
    """One honest client: connect, (start TLS,) ask once, close. Returns the
    milliseconds it took, or None when it was not answered."""
    t0 = time.monotonic()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=5)
        s.settimeout(5)
        if tls:
            s.sendall(b"starttls {}\n")
            if not (read_line(s) or b"").startswith(b"@starttls"):
                s.close()
                return None
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            s = context.wrap_socket(s)
        s.sendall(REQUEST)
        reply = read_line(s)
        s.close()
        return (time.monotonic() - t0) * 1000 if reply and reply.startswith(b"@get") else None
    except (OSError, ssl.SSLError):
        return None


def figures(times, probes):
    times = sorted(t for t in times if t is not None)
    if not times:
        return f"0/{probes} served"
    return (f"{len(times)}/{probes} served, median {times[len(times) // 2]:.1f} ms, "
            f"p95 {times[min(len(times) - 1, len(times) * 95 // 100)]:.1f} ms, max {times[-1]:.1f} ms")


def prober(port, tls, seconds, out):
    for _ in range(seconds):
        start = time.monotonic()
        out.append(probe(port, tls))
        time.sleep(max(0.0, 1.0 - (time.monotonic() - start)))


def flood_against_prober(program, mode, count, extra):
    """The subscribe and starttls floods, each with the honest prober beside
    it from the flood's start."""
    p, folder = start_qntldev(program, PORT, ["broadcast-udp = false"] + extra)
    try:
        for _ in range(600):
            try:
                socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        else:
            raise SystemExit("qntldev did not start")
        time.sleep(0.5)
        rss0 = status(p.pid)[0]
        plain, tls = [], []
        probers = [threading.Thread(target=prober, args=(PORT, False, 30, plain))]
        if mode in ("starttls", "tlsquiet"):
            probers.append(threading.Thread(target=prober, args=(PORT, True, 30, tls)))
        for t in probers:
            t.start()
        quiet_context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        quiet_context.check_hostname = False
        quiet_context.verify_mode = ssl.CERT_NONE
        flood, refused, peak = [], 0, rss0
        t0 = time.monotonic()
        for i in range(count):
            source = (f"127.0.2.{i % 5 + 1}", 0)
            try:
                s = socket.create_connection(("127.0.0.1", PORT), timeout=2, source_address=source)
                if mode == "burst":
                    # A plain connection that asks once; all close together
                    # at the end.
                    s.sendall(REQUEST)
                    read_line(s)
                    flood.append(s)
                    continue
                s.sendall(b'subscribe {"path":"/configuration/device/location"}\n' if mode == "subscribe"
                          else b"starttls {}\n")
                if mode == "tlsquiet":
                    # The handshake completes; then the session stays quiet.
                    if not (read_line(s) or b"").startswith(b"@starttls"):
                        raise OSError("no starttls reply")
                    s = quiet_context.wrap_socket(s)
            except (OSError, ssl.SSLError):
                refused += 1
                continue
            flood.append(s)
            if i % 200 == 0:
                peak = max(peak, status(p.pid)[0])
        elapsed = time.monotonic() - t0
        rss_flood = []
        while any(t.is_alive() for t in probers):
            rss_flood.append(status(p.pid)[0])
            time.sleep(0.5)
        held = sum(1 for s in flood if still_open(s))
        rss_held, hwm, fds = status(p.pid)
        for s in flood:
            s.close()
        time.sleep(5)
        rss_closed = status(p.pid)[0]
        out = open(os.path.join(folder, "out.txt"), "rb").read()
        print(f"mode {mode}: {count} connections in {elapsed:.1f} s (connect or send failed: {refused})")
        print(f"qntldev RSS: {rss0 // 1024} MiB before, most {max(rss_flood + [peak]) // 1024} MiB during "
              f"(peak {hwm // 1024} MiB), {rss_held // 1024} MiB after 30 s, "
              f"{rss_closed // 1024} MiB 5 s after all were closed")
        print(f"flood connections still held after 30 s: {held} of {len(flood)}; qntldev descriptors {fds}")
        print(f"honest plain client, once a second for 30 s: {figures(plain, 30)}")
        if tls:
            print(f"honest TLS client, once a second for 30 s: {figures(tls, 30)}")
        codes = [b"QN7507W", b"QN7521W", b"QN7523W", b"QN7233W", b"QN7529W", b"QN7530W", b"QN7532W", b"QN7533W"]
        print("log: " + ", ".join(f"{out.count(c)} {c.decode()}" for c in codes))
    finally:
        stop_qntldev(p, folder)


def main():
    program, mode = os.path.abspath(sys.argv[1]), sys.argv[2]
    args = sys.argv[3:]
    nofile = None
    if "--nofile" in args:
        i = args.index("--nofile")
        nofile = int(args[i + 1])
        del args[i:i + 2]
    numbers = [a for a in args if a.isdigit()]
    extra = [a for a in args if not a.isdigit()]
    count = int(numbers[0]) if numbers else (300 if mode == "lines" else 2000)
    size = int(numbers[1]) if len(numbers) > 1 else 1024 * 1024 - 1
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if mode in ("subscribe", "starttls", "tlsquiet", "burst"):
        return flood_against_prober(program, mode, int(numbers[0]) if numbers else
                                    {"subscribe": 5000, "burst": 4096}.get(mode, 4000), extra)

    limit = (lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))) if nofile else None
    p, folder = start_qntldev(program, PORT, ["broadcast-udp = false"] + extra, limit)
    try:
        for _ in range(600):
            try:
                honest = socket.create_connection(("127.0.0.1", PORT), timeout=1)
                break
            except OSError:
                time.sleep(0.05)
        else:
            raise SystemExit("qntldev did not start")
        print("honest client before:", *ask(honest))
        rss0, _, fds0 = status(p.pid)
        flood = []
        refused = 0
        t0 = time.monotonic()
        for i in range(count):
            try:
                s = socket.create_connection(("127.0.0.1", PORT), timeout=2)
            except OSError:
                refused += 1
                continue
            flood.append(s)
            if mode == "lines":
                s.settimeout(5)
                try:
                    s.sendall(b"x" * size)
                except OSError:
                    pass
        elapsed = time.monotonic() - t0
        # Until qntldev has taken in the flood: its descriptors stop growing.
        last, steady = -1, 0
        for _ in range(120):
            time.sleep(0.5)
            fds_now = status(p.pid)[2]
            steady = steady + 1 if fds_now == last else 0
            last = fds_now
            if steady >= 4:
                break
        rss, hwm, fds = status(p.pid)
        held = sum(1 for s in flood if still_open(s))
        answer, ms = ask(honest)
        # New clients, each from a loopback address of its own (a peer that
        # holds no connection yet).
        late = []
        served = 0
        for i in range(NEW_CLIENTS):
            try:
                c = socket.create_connection(("127.0.0.1", PORT), timeout=2, source_address=(f"127.0.1.{i + 1}", 0))
                late.append(c)
                served += ask(c)[0] == "answered"
            except OSError:
                pass
        late_answer = f"{served} of {NEW_CLIENTS} answered"
        out = open(os.path.join(folder, "out.txt"), "rb").read()
        print(f"mode {mode}: {count} connections" + (f" x {size} bytes" if mode == "lines" else "") +
              (f", qntldev nofile {nofile}" if nofile else "") + f", flood took {elapsed:.1f} s")
        print(f"qntldev descriptors: {fds0} before the flood, {fds} after")
        print(f"qntldev RSS: {rss0 // 1024} MiB before, {rss // 1024} MiB after (peak {hwm // 1024} MiB)")
        print(f"flood connections still held: {held} of {len(flood)} (connect refused: {refused})")
        print(f"honest client during the flood: {answer}" + (f" in {ms:.1f} ms" if ms else ""))
        print(f"new clients during the flood: {late_answer}")
        print(f"log: {len(out)} bytes, {out.count(b'QN7507W')} QN7507W, {out.count(b'QN7508W')} QN7508W, "
              f"{out.count(b'QN7237W')} QN7237W, {out.count(b'QN7238W')} QN7238W, "
              f"{out.count(b'QN7503W')} QN7503W (accept errors), {out.count(b'QN7521W')} QN7521W (one address at its "
              f"limit), {out.count(b'QN7523W')} QN7523W (silent connections closed for new addresses)")
        for s in flood:
            s.close()
        for c in late:
            c.close()
        honest.close()
    finally:
        stop_qntldev(p, folder)


if __name__ == "__main__":
    main()
