#!/usr/bin/env python3
"""File-transfer throughput between two engine processes on loopback.

Uploads a file and downloads it again at the default block size and at
1 MiB blocks, and sets the figures against the single-core MD5 ceiling that
`openssl speed -evp md5` measures on the same machine. Run by hand on a
Release build with the tests on (the host is one of the protocol tests'
programs, built only with QNTL_TESTS):

    cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_TESTS=ON
    cmake --build build-rel --target qntl_filetransfer_host
    cmake --build build-rel --target filetransfer_floor   # with -DQNTL_BENCH=ON
    python3 bench/bench_filetransfer.py [--host build-rel/protocol/qntl_filetransfer_host] [--mib 1024]

Given --host twice (a build before a change and one after), the two are run
interleaved, block size by block size, in each of --runs runs; each figure
is the median with the lowest and highest run beside it. Each run also measures the MD5 ceiling and a plain TCP copy of the
same file between two processes (sendfile into a reading process), and
the lock-step floor (bench/filetransfer_floor.cpp): the same block lines and
answers, one block in flight, decoded before the answer, one background MD5
at each end, and nothing else; each transfer is also given as a share of it.
The floor is run a second time with the checks the line format asks of any
reader (each block's data looked through for a backslash and a carriage
return), to tell how much of the gap the format itself costs.

Memory: the peak resident size (VmHWM) of each process against its size
before the transfer, in block sizes; and against its size once a first small
file has gone up and down on the connection (the peak is reset there), which
leaves out what the connection and the first transfer set up once.

Where a 64 KiB put's time goes (perf trace -s of both hosts, 256 MiB put,
5,461 blocks): the receiving host makes 8.2 system calls a block (8.5
before): its loop one read of the socket that takes the whole block line
(the connection's receive buffer holds one, bounded by the block size) and
one that finds nothing (asio's receive always tries first; waiting for
readiness without it costs an epoll_ctl each time in Boost 1.81), 2
epoll_waits, the answer's send, 0.7 futex calls and 0.3 of the block
writes; its digest thread the other 0.7 writes and 1.5 futex calls. Before:
2.6 reads (0.7 finding nothing), the line assembled from two reads (a copy
of 64 KB into the line buffer, which was sized for the longest line). The
answer to a block is read (`{"blockno":N}`) and written without jsoncpp
now: the JSON parse took 5.6% of the sending loop's CPU (about 7 us a
block) and the JSON writer with its stream 4.8% of the receiving loop's
(about 5 us). Per block (perf trace of both hosts, same tracing, 64 MiB
put): 197 us a block against 219 before; from the block's last bytes to its
answer 28 us (40), from the answer to the next block's send 15 us (21); the
floor makes 7 system calls a block and takes 95 us under that tracing.
CPU a block (perf record with call graphs, 256 MiB): the receiving loop is
busy 70-89% of the time: the block's write when the digest thread is behind
(34%: 35 us a block on tmpfs, the file's new pages zeroed), the socket's
read 15%, the answer's send 12%, decoding, and four scans of the 64 KB line
(its end in the framer, a carriage return in the command's split, a quote
and a backslash in the block's data; the floor makes two), about 1.2 us
each (five before: the split also looked for a line feed, which a line cut
by the framer cannot hold); the sending
loop: the block's send 38%, the file's read 27%, encoding 7%. The digest
threads hash 77-89 us a block (MD5 at 600-640 MB/s), so neither they nor the
loops have much to spare. Tried and left out, no gain within the noise
(medians of 5 interleaved runs of 256 MiB, load 6-9): a write thread of its
own beside the digest thread (put 0.73 against 0.77, get 0.84 against
0.80), reading the next block right after the send instead of at the
write's completion (put 0.76 against 0.78, get 0.72 against 0.74), five
digest buffers instead of two.
Wall clock (three sets of medians of 5 interleaved runs of 1 GiB, at load
3-7): 64 KiB put 0.80, 0.79 and 0.80 of the floor, get 0.90, 0.85 and 0.82;
the old build in the same runs put 0.80, 0.70 and 0.71, get 0.84, 0.77 and
0.86; 1 MiB put 0.96-0.98, get 0.98-1.01 (old 0.96-0.97 and 0.92-0.99). The
floor with the line format's checks gave 0.90 and 0.99 of the plain floor
at 64 KiB (runs 0.88-1.05), 0.98-1.01 at 1 MiB; by the profile the two scans
are about 2.4 us of a 90 us block, so the format itself costs a few percent
at most. Memory above a warmed connection: 3.3 block sizes
on the server at 64 KiB (4.2 before: a line that arrives in one read is no
longer assembled in a buffer sized for the longest line), 3.3 at 1 MiB.
The receiver answers a block before it stores it, as the floor does: the
block's write (on the loop, or handed to the digest thread with its hash)
waits for the socket's notice that the answer was written (strace of both
hosts: every answer's send comes before that block's write), so it overlaps
the sender's next block. With the one scan less (two sets of medians of 5
interleaved runs of 1 GiB, load 2-6): 64 KiB put 0.81 and 0.81 of the
floor, get 0.82 and 0.84; the build before in the same runs put 0.77 and
0.78, get 0.85 and 0.85; 1 MiB 0.98-1.00 (before 0.97-1.00); memory as
before (3.3 block sizes on the server at 64 KiB).
The digest threads hash only now, as the floor's: the receiving loop writes
every block after its answer (before, the digest thread wrote it when it had
caught up, the loop when not, and the two writers met on the file's lock).
Where the time goes then (perf record with call graphs of both hosts, 256
MiB put; the floor alike): the receiving loop uses 144 us of CPU a block
(46 us in user space, 97 in the kernel) against the floor's 93 (17 and 76):
the block's write 29% (42 us, the file's new pages zeroed), the socket's
read 21%, the answer's send 12%, decoding 6%, memchr 4%, memmove 2%, waking
the digest thread 3%; the sending loop 118 us (38 and 80) against 84 (14 and
69): the send 38%, the file's read 14%, encoding 8%, epoll_wait 7%. The
digest threads hash about 90 us a block and are woken for nearly every
block (5,200 of 5,461; the floor's 3,700). So the loops' excess, 25-50 us a
block, is mostly the engine's path in user space (framing, dispatch, the
message read and its answer made, asio's handler queue: past decoding, the
scans and the copy, no piece above 1 us a block) and a receive that finds
nothing and a second epoll_wait a block on each side; the service's own
steps besides their system calls take about 2 us. Four sets of medians of
5 interleaved runs of 1 GiB (CPUs 12-14 shared with other niced jobs, load
11-24): 64 KiB put 0.66, 0.85, 0.83, 0.99 of the floor, get 0.67, 0.87,
0.88, 1.17 (the floor itself disturbed in the last set); the build before
in the same runs put 0.60, 0.81, 0.85, 0.92, get 0.68, 0.84, 0.84, 1.00;
1 MiB put 0.99, 1.02, 0.92, 1.09, get 1.14, 0.97, 1.06, 1.20 (before put
1.08, 1.14, 1.13, 1.10, get 1.03, 0.99, 1.03, 1.12; single runs swing
0.7-1.6 there); memory above
a warmed connection 3.3 block sizes on the server at 64 KiB and at 1 MiB,
as before. Tried and left out: every write handed to the digest thread
(256 MiB, 7 runs: 0.76 both ways against 0.83 with the loop writing), the
digest thread at a lower priority (nice 5 and 19: no change), the large
blocks' writes (256 KiB and up) handed to an idle digest thread as before
(1 MiB: put 0.85 against 0.89 with the loop writing and 0.88 before).
The receiving loop now takes a block line where the socket's read put it:
a line that lies whole in one read is handed on as a view into the receive
buffer, not copied into the framer's (one that comes in several reads is
still assembled there), and the next receive starts only once the read is
framed. The body's carriage return and the data's quote and backslash are
looked for in one pass (AVX2, 128 bytes a step: two compares, any byte
below "+" or a backslash, and a second look only at a step that has
one), so the line is scanned
twice, as the floor with its checks scans it: its end in the framer and
that pass. By perf record (256 MiB put and get, receiving loop, share of
the host's samples): memmove 1.4% before, 0.3% after; memchr 1.6-2.2%
before, 0.4-0.7% after beside 0.7-0.9% for the one pass; DecodeWide
2.9-5.7% is now the largest share of user time there, the socket's read
(its copy into the buffer) and the answer's send the largest in all.
callgrind of the loop's OnRead (16 MiB put, 341 blocks): 160,000
instructions a block before, 93,000 after (the copy gone; the scans 27,000
before and 22,500 after: memchr is cheap per byte, the fold saves passes
over the line more than instructions). Wall clock at load 10-21, where
the floor itself swung from 180 to 440 MB/s between runs: two sets of
medians of 5 interleaved runs of 1 GiB, one with each build first: 64 KiB
put 0.96 and 0.90 of the floor, get 1.02 and 1.08; the old build in the
same runs put 0.80 and 1.03, get 0.84 and 0.85; 1 MiB put 1.03 and 1.11,
get 1.14 and 1.39 (old 1.15 and 1.20, 1.13 and 1.13); a third, old build
first again, at load 9-14: put 0.72 (old 0.65), get 0.68 (0.66), 1 MiB put
1.05 (1.00), get 1.17 (1.27); a set of 9 runs of 256 MiB, order
alternating, gave put 0.72 against the old 0.78, get 0.74 against 0.83;
with the one pass's two compares, at load 5-10 (the floor steadier, 380-514
MB/s, so both builds are further from it), 9 runs of 256 MiB, order
alternating: 64 KiB put 0.64 (old 0.66), get 0.66 (0.69); 1 MiB put 0.98
(1.02), get 1.10 (1.06). The change is a few microseconds of a block's 150-200, well
inside that swing. Memory above a warmed connection at 64 KiB: server 3.4
block sizes, requester 1.7-2.0 (old 3.3 and 2.7; one build alone gave the
requester 1.7 in one set and 2.7 in another). Tried and left: a receive
that does not first try a read that finds nothing needs an epoll_ctl each
time in Boost 1.81 (async_wait), a system call for a system call.
The critical path of one block (perf trace of both hosts on one clock, 64
MiB put, medians a block): the sender's block send, the wait until the
receiver reads it, that read, the read to the answer's send, the answer's
send, the wait until the sender reads it, that read, and from it to the
next block's send took 49, 51, 29, 39, 26, 18, 10 and 18 us, 246 in all,
against the floor's 47, 14, 27, 25, 18, 0, 11 and 9 (162). The wait for the
receiver was a turn of its loop: asio tells a write done, even one the
socket took whole at once, only after it has polled again, so the block
was written to its file there, and a receive whose speculative read found
data ran its handler only a poll later. Now a write made while a line is
handled is tried at once and, taken whole, finished there: its notices
(the block stored, the next block made ready) run as the line's handling
returns, and the next read is tried at once after a block or an answer
went out (bounded, then the loop's receive). An uploaded block is answered
before it is decoded (its answer tells nothing of the data; a block not
whole Base64 fails the next answer, as before), which the floor does not
do. After: 34, 30, 19, 20, 16, 4, 10, 17 (155); the receiving loop (decode,
write, wake the digest) is now the longer side. Get, where the block must
be decoded before its answer (that answer names a bad block): 225 before
(the sender's wait for the answer 46), 166 after. Wall clock, 1 GiB, 5
interleaved runs, load 15-20, the floor at 602 MB/s (0.92 of MD5, so
every arm is close to the digest's ceiling): 64 KiB put 0.95 of the floor
(old build 0.92), get 0.91 (0.89); 1 MiB put 0.93 (0.96), get 0.98 (0.96).
A second set at load 12-16 (floor 578 MB/s): 64 KiB put 0.96 (old 0.90),
get 1.01 (0.89); 1 MiB put 0.98 (0.99), get 1.00 (1.01); a third at load
10-16 (floor 606 MB/s): 64 KiB put 0.96 (0.89), get 0.98 (0.95); 1 MiB put
0.97 (0.98), get 0.96 (0.97); a fourth at load 6-12, where the floor
reached 628 MB/s, 0.95 of MD5: 64 KiB put 0.94 (0.93), get 0.95 (0.96),
1 MiB 0.98 (0.98-0.99): at rest the digest's ceiling bounds every arm and
the two builds are level; the gain shows where the path's latency is the
limit, under load. Memory above a
warmed connection as before: 3.4 block sizes on the server at 64 KiB,
1.7 on the requester.
A fifth set, on the merged build with the gateway's changes beside it, at
load 4-8 (floor 630 MB/s, 0.945 of MD5): 64 KiB put 0.91 (old 0.94), get
0.93 (0.89), single runs 0.83-0.99; 1 MiB put 1.02 (1.00), get 1.01
(1.01). Over the five sets the medians are put 0.95 and get 0.95. What is
left lies at rest, where the digest threads bound both builds: the floor's
hashes 0.945 of MD5, a transfer's 0.86-0.89.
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

    def reset_peak(self):
        # "5" sets the peak resident size back to the present one.
        with open("/proc/%d/clear_refs" % self.proc.pid, "w") as refs:
            refs.write("5")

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


def tcp_copy_rate(source, size):
    """A plain TCP copy of the file between two processes on loopback."""
    port = free_port()
    sink = subprocess.Popen([sys.executable, "-c", TCP_SINK, str(port)], stdout=subprocess.PIPE, text=True)
    sink.stdout.readline()
    start = time.time()
    with socket.create_connection(("127.0.0.1", port)) as conn, open(source, "rb") as f:
        sent = 0
        while sent < size:
            n = os.sendfile(conn.fileno(), f.fileno(), sent, size - sent)
            if n == 0:
                break
            sent += n
        conn.shutdown(socket.SHUT_WR)
        conn.recv(1)
    elapsed = time.time() - start
    received = int(sink.stdout.readline())
    sink.wait(timeout=30)
    if received != size:
        raise RuntimeError("tcp copy got %d of %d bytes" % (received, size))
    return size / elapsed


# Reads everything from one connection into a reused buffer; prints the count.
TCP_SINK = """
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(1)
print("ready", flush=True)
c, _ = s.accept()
buf = bytearray(1 << 20)
total = 0
while True:
    n = c.recv_into(buf)
    if n == 0:
        break
    total += n
c.sendall(b"x")
print(total, flush=True)
"""


def transfer(host, work, source, size, block):
    """Upload and download of the file at one block size: rates and peaks."""
    local = os.path.dirname(source)
    root = os.path.join(work, "root")
    os.makedirs(root, exist_ok=True)
    back = os.path.join(local, "back.bin")
    server_port = free_port()
    server = Host(host, ["--port", str(server_port), "--root", root, "--block", str(block)])
    requester = Host(host, ["--port", str(free_port()), "--peer-port", str(server_port)])
    base = (server.memory("VmRSS"), requester.memory("VmRSS"))
    warm = os.path.join(local, "warm.bin")
    with open(warm, "wb") as f:
        f.write(os.urandom(4096))
    for verb, command in (("put", "put %s warm.bin %d" % (warm, block)),
                          ("get", "get warm.bin %s.back %d" % (warm, block))):
        requester.send(command)
        done = requester.wait_for("DONE " + verb, 60)
        if not done.startswith("DONE %s 1" % verb):
            raise RuntimeError(done)
    connected = (server.memory("VmRSS"), requester.memory("VmRSS"))
    for process in (server, requester):
        process.reset_peak()
    rates = {}
    for verb, command in (("put", "put %s up.bin %d" % (source, block)),
                          ("get", "get up.bin %s %d" % (back, block))):
        start = time.time()
        requester.send(command)
        done = requester.wait_for("DONE " + verb, 3600)
        elapsed = time.time() - start
        if not done.startswith("DONE %s 1" % verb):
            raise RuntimeError(done)
        rates[verb] = size / elapsed
    high = (server.memory("VmHWM"), requester.memory("VmHWM"))
    peaks = ((high[0] - base[0]) / block, (high[1] - base[1]) / block,
             (high[0] - connected[0]) / block, (high[1] - connected[1]) / block)
    server.stop()
    requester.stop()
    if subprocess.run(["cmp", "-s", source, back]).returncode != 0:
        raise RuntimeError("downloaded file differs from the source")
    os.remove(back)
    for name in (os.path.join(root, "up.bin"), os.path.join(root, "warm.bin"), warm, warm + ".back"):
        os.remove(name)
    return rates, peaks


def floor_rate(program, source, size, block, checks=False):
    """The lock-step floor's rate for the file at one block size; with checks,
    the receiver also looks through each block's data for the bytes the line
    format gives a meaning there."""
    back = source + ".floor"
    out = subprocess.run([program, source, back, str(block)] + (["checks"] if checks else []),
                         capture_output=True, text=True, timeout=3600)
    os.remove(back)
    if out.returncode != 0 or not out.stdout.startswith("FLOOR "):
        raise RuntimeError("floor: " + out.stdout + out.stderr)
    fields = out.stdout.split()
    if int(fields[1]) != size:
        raise RuntimeError("floor moved %s of %d bytes" % (fields[1], size))
    return size / float(fields[2])


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def spread(values, scale=1.0, digits=0):
    """The median and the range of the runs, as "m (lo-hi)"."""
    form = "%%.%df" % digits
    return (form + " (" + form + "-" + form + ")") % (median(values) / scale, min(values) / scale,
                                                    max(values) / scale)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", action="append",
                        help="a host program; give it twice (before, after) to interleave two builds")
    parser.add_argument("--floor", default="build-rel/bench/filetransfer_floor",
                        help="the lock-step floor program (built with QNTL_BENCH)")
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    args = parser.parse_args()
    hosts = args.host or ["build-rel/protocol/qntl_filetransfer_host"]
    size = args.mib << 20
    # The hosts run with the C library's default allocator settings.
    for name in [n for n in os.environ if n.startswith("MALLOC_") or n.startswith("GLIBC_TUNABLES")]:
        del os.environ[name]

    work = tempfile.mkdtemp(prefix="qntl_fxbench_", dir=args.dir)
    try:
        local = os.path.join(work, "local")
        os.makedirs(local)
        source = os.path.join(local, "source.bin")
        with open(source, "wb") as f:
            chunk = os.urandom(1 << 20)
            for i in range(args.mib):
                f.write(chunk[i % 256:] + chunk[:i % 256])
        blocks = ((65536, 0.60), (1 << 20, 0.70))
        md5s, tcps = [], []
        floors = {}  # block -> list of rates
        checked = {}  # block -> list of rates of the floor with the format's checks
        results = {}  # (host, block) -> list of (rates, peaks)
        for run in range(args.runs):
            md5s.append(md5_ceiling())
            tcps.append(tcp_copy_rate(source, size))
            for block, _ in blocks:
                floors.setdefault(block, []).append(floor_rate(args.floor, source, size, block))
                checked.setdefault(block, []).append(floor_rate(args.floor, source, size, block, True))
                for host in hosts:
                    results.setdefault((host, block), []).append(transfer(host, work, source, size, block))
        ceiling = median(md5s)
        print("%d runs, median (lowest-highest run); %d MiB each way on loopback" % (args.runs, args.mib))
        print("MD5 ceiling (openssl speed -evp md5, 16 KiB): %s MB/s; plain TCP copy: %s MB/s" %
              (spread(md5s, 1e6), spread(tcps, 1e6)))
        for block, target in blocks:
            floor = median(floors[block])
            print("%-50s block %8d  %s MB/s  %5.1f%% of MD5" %
                  ("lock-step floor", block, spread(floors[block], 1e6), 100 * floor / ceiling))
            print("%-50s block %8d  %s MB/s  %5.2f of the floor (per run: %s)" %
                  ("lock-step floor with the line format's checks", block, spread(checked[block], 1e6),
                   median(checked[block]) / floor,
                   " ".join("%.2f" % (c / f) for c, f in zip(checked[block], floors[block]))))
            for host in hosts:
                runs = results[(host, block)]
                for verb in ("put", "get"):
                    rates = [r[verb] for r, _ in runs]
                    rate = median(rates)
                    print("%-50s block %8d  %s  %s MB/s  %5.1f%% of MD5 (target %d%%)  %5.1f%% of TCP  "
                          "%5.2f of the floor (per run: %s)" %
                          (host, block, verb, spread(rates, 1e6), 100 * rate / ceiling, 100 * target,
                           100 * rate / median(tcps), rate / floor,
                           " ".join("%.2f" % (r / f) for r, f in zip(rates, floors[block]))))
                print("%-50s block %8d  peak memory above start: server %s, requester %s block sizes" %
                      (host, block, spread([p[0] for _, p in runs], 1, 1), spread([p[1] for _, p in runs], 1, 1)))
                print("%-50s block %8d  above a warmed connection: server %s, requester %s block sizes" %
                      (host, block, spread([p[2] for _, p in runs], 1, 1), spread([p[3] for _, p in runs], 1, 1)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
