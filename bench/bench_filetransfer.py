#!/usr/bin/env python3
"""File-transfer throughput between two engine processes on loopback.

Uploads a file and downloads it again at the default block size and at
1 MiB blocks, and sets the figures against the single-core MD5 ceiling that
`openssl speed -evp md5` measures on the same machine. Run by hand on a
Release build with the tests on (the test host is a test program):

    cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build-rel --target qntl_filetransfer_host
    python3 bench/bench_filetransfer.py [--host build-rel/protocol/qntl_filetransfer_host] [--mib 1024]

Memory: the peak resident size (VmHWM) of each process against its size
before the transfer, in block sizes.
"""

import argparse
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Host:
    def __init__(self, program, args):
        self.proc = subprocess.Popen([program] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True)
        self.pending = b""
        self.wait_for("READY", 30)

    def wait_for(self, prefix, limit):
        # Unbuffered reads: a buffered reader could hold the awaited line
        # while select() reports nothing more to read.
        end = time.time() + limit
        fd = self.proc.stdout.fileno()
        while time.time() < end:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                if line.decode(errors="replace").startswith(prefix):
                    return line.decode(errors="replace").strip()
            ready, _, _ = select.select([fd], [], [], 1)
            if ready:
                data = os.read(fd, 65536)
                if not data:
                    break
                self.pending += data
        raise RuntimeError("no %r from host" % prefix)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def memory(self, key):
        with open("/proc/%d/status" % self.proc.pid) as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) * 1024
        return 0

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def md5_ceiling():
    out = subprocess.run(["openssl", "speed", "-seconds", "3", "-evp", "md5"], capture_output=True,
                         text=True).stdout
    row = [l for l in out.splitlines() if l.startswith("md5")][-1]
    # Columns: 16, 64, 256, 1024, 8192, 16384 bytes, in thousands of bytes per second.
    figures = [float(x.rstrip("k")) for x in row.split()[1:]]
    return figures[-1] * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="build-rel/protocol/qntl_filetransfer_host")
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    args = parser.parse_args()
    size = args.mib << 20

    ceiling = md5_ceiling()
    print("MD5 ceiling (openssl speed -evp md5, 16 KiB): %.0f MB/s" % (ceiling / 1e6))
    work = tempfile.mkdtemp(prefix="qntl_fxbench_", dir=args.dir)
    try:
        local = os.path.join(work, "local")
        root = os.path.join(work, "root")
        os.makedirs(local)
        os.makedirs(root)
        source = os.path.join(local, "source.bin")
        with open(source, "wb") as f:
            chunk = os.urandom(1 << 20)
            for i in range(args.mib):
                f.write(chunk[i % 256:] + chunk[:i % 256])
        for block, target in ((65536, 0.40), (1 << 20, 0.70)):
            server_port = free_port()
            server = Host(args.host, ["--port", str(server_port), "--root", root, "--block", str(block)])
            requester = Host(args.host, ["--port", str(free_port()), "--peer-port", str(server_port)])
            base = (server.memory("VmRSS"), requester.memory("VmRSS"))
            results = []
            for verb, command in (("put", "put %s up.bin %d" % (source, block)),
                                  ("get", "get up.bin %s %d" % (os.path.join(local, "back.bin"), block))):
                start = time.time()
                requester.send(command)
                done = requester.wait_for("DONE " + verb, 3600)
                elapsed = time.time() - start
                if not done.startswith("DONE %s 1" % verb):
                    raise RuntimeError(done)
                results.append((verb, size / elapsed))
            peaks = (server.memory("VmHWM") - base[0], requester.memory("VmHWM") - base[1])
            server.stop()
            requester.stop()
            same = subprocess.run(["cmp", source, os.path.join(local, "back.bin")]).returncode == 0
            for verb, rate in results:
                print("block %8d  %s  %7.0f MB/s  %5.1f%% of MD5 (target %d%%)" %
                      (block, verb, rate / 1e6, 100 * rate / ceiling, 100 * target))
            print("block %8d  peak memory above start: server %.1f, requester %.1f block sizes; same bytes: %s" %
                  (block, peaks[0] / block, peaks[1] / block, same))
            os.remove(os.path.join(local, "back.bin"))
            os.remove(os.path.join(root, "up.bin"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
