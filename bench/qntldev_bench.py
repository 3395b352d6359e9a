#!/usr/bin/env python3
"""Hand-run measurements of the virtual device qntldev on loopback.

Start-up time on the example device and on a generated descriptor of
10,000 parameters, resident memory at idle, and "get" round trips per second
from one and from 50 concurrent client connections. Every request goes to
127.0.0.1 only; every loop is bounded by count and time.

    python3 bench/qntldev_bench.py [path/to/qntldev]

Start-up alone, each qntldev beside a bare program that parses the same
descriptor and listens (bench/bare_listener.cpp), runs interleaved, medians:

    python3 bench/qntldev_bench.py startup path/to/bare_listener path/to/qntldev [more qntldev ...]
"""
import json, os, shutil, socket, subprocess, sys, tempfile, threading, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] != "startup" else os.path.join(ROOT, "build", "vdevice", "qntldev")
EXAMPLE = os.path.join(ROOT, "vdevice", "example")
PORT = 24197


def conf(port):
    return (f"listener = 127.0.0.1:{port}\nbroadcast = false\nsubnet-broadcast = false\n"
            "localhost-broadcast = false\nbroadcast-udp = false\nlog-level = warning\n")


def start(folder, port):
    return first_accept([PROGRAM], folder, port)


def first_accept(argv, folder, port):
    """Seconds from the start of the process to its first accepted connection."""
    t0 = time.monotonic()
    p = subprocess.Popen(argv, cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    deadline = t0 + 60
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return p, time.monotonic() - t0
        except OSError:
            time.sleep(0.0005)
    p.kill()
    raise SystemExit(f"{argv[0]} did not start")


def startup(bare, programs, runs=7):
    folder = tempfile.mkdtemp(prefix="qntldev_bench_startup_")
    shutil.copytree(EXAMPLE, folder, dirs_exist_ok=True)
    with open(os.path.join(folder, "qntldev.conf"), "w") as f:
        f.write(conf(PORT))
    descriptor = os.path.join(folder, "Descriptor.json")
    argvs = [("bare", [os.path.abspath(bare), descriptor, str(PORT)])]
    argvs += [(path, [os.path.abspath(path)]) for path in programs]
    times = {name: [] for name, _ in argvs}
    for _ in range(runs):
        for name, argv in argvs:
            p, t = first_accept(argv, folder, PORT)
            times[name].append(t)
            stop(p)
    shutil.rmtree(folder, ignore_errors=True)
    base = sorted(times["bare"])[runs // 2]
    for name, _ in argvs:
        median = sorted(times[name])[runs // 2]
        print(f"first_accept_ms {name}: {median * 1000:.1f} (x{median / base:.2f} of bare)")


def stop(p):
    try:
        p.stdin.write(b"exit\n"); p.stdin.close()
        p.wait(timeout=20)
    except Exception:
        p.kill()


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def get_loop(port, seconds, counts, index):
    s = socket.create_connection(("127.0.0.1", port))
    f = s.makefile("rb")
    req = b'get {"path":"/Audio/Main/Gain"}\n'
    n = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end and n < 10_000_000:
        s.sendall(req)
        if not f.readline():
            break
        n += 1
    counts[index] = n
    s.close()


def round_trips(port, clients, seconds=5.0):
    counts = [0] * clients
    threads = [threading.Thread(target=get_loop, args=(port, seconds, counts, i)) for i in range(clients)]
    for t in threads: t.start()
    for t in threads: t.join()
    return sum(counts) / seconds


def big_descriptor(folder):
    with open(os.path.join(EXAMPLE, "Descriptor.json")) as f:
        d = json.loads("\n".join(l for l in f if not l.strip().startswith("//")))
    bank = {".kind": "obj"}
    for i in range(10_000):
        bank[f"P{i:05d}"] = {".kind": "param", ".type": "float", ".min": -100, ".max": 100, ".value": 0}
    d["Bank"] = bank
    with open(os.path.join(folder, "Descriptor.json"), "w") as f:
        json.dump(d, f)


def main():
    results = {}
    for name in ("example", "10k"):
        folder = tempfile.mkdtemp(prefix=f"qntldev_bench_{name}_")
        shutil.copytree(EXAMPLE, folder, dirs_exist_ok=True)
        with open(os.path.join(folder, "qntldev.conf"), "w") as f:
            f.write(conf(PORT))
        if name == "10k":
            big_descriptor(folder)
        times = []
        for _ in range(3):
            p, t = start(folder, PORT)
            times.append(t)
            if _ == 2:
                time.sleep(2)
                results[f"rss_idle_kib_{name}"] = rss_kib(p.pid)
                if name == "example":
                    results["get_rps_1"] = round(round_trips(PORT, 1))
                    results["get_rps_50"] = round(round_trips(PORT, 50))
            stop(p)
        results[f"startup_s_{name}"] = round(sorted(times)[1], 3)
        shutil.rmtree(folder, ignore_errors=True)
    for k, v in results.items():
        print(f"{k}: {v}")


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[1] == "startup":
        startup(sys.argv[2], sys.argv[3:])
    else:
        main()
