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

    python3 bench/bounds_measure.py path/to/qntldev lines [N [B]] [conf lines...]
    python3 bench/bounds_measure.py path/to/qntldev conns [N [--nofile F]] [conf lines...]

Every socket goes to 127.0.0.1; every wait is bounded.
"""
import os, resource, shutil, socket, subprocess, sys, tempfile, time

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
    s.setblocking(False)
    try:
        return s.recv(1, socket.MSG_PEEK) != b""
    except BlockingIOError:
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
