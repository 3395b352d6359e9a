#!/usr/bin/env python3
"""Runs scripts/run-gateway.sh as a new user does and checks what they see.

  run-gateway_test.py BUILD_DIR

The gateway and its two example devices start on free loopback ports. Both
devices' descriptors must reach the gateway without a failed download, and
after Ctrl-C (SIGINT to the script's process group, as a terminal sends it)
no process the script started may be left. Then the same with --broker: a
command published to the broker's command queue is answered through it.
"""

import json
import os
import pathlib
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
GUIDS = ["6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a01", "6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a02"]
# Lines that repeat for as long as something is wrong.
REPEATING = ["Descriptor Download Failed", "Device Descriptor File Error", "RMQ Sender Info not found",
             "RMQ Receiver Info not found"]


def free_ports(count):
    sockets, ports = [], []
    for _ in range(count):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        sockets.append(s)
        ports.append(s.getsockname()[1])
    for s in sockets:
        s.close()
    return ports


def session_processes(session):
    """The processes still in the session, as "pid command"."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            command = (entry / "cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        # The fields after the command's closing parenthesis: state, ppid,
        # pgrp, session.
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[3]) == session and fields[0] != "Z":
            found.append(f"{entry.name} {command.strip()}")
    return found


class Run:
    def __init__(self, build, work, extra_env=None, arguments=()):
        ws, listener, first, second = free_ports(4)
        self.ws_port = ws
        env = dict(os.environ, QCVGTWY_BUILD=str(build), QCVGTWY_WORKDIR=str(work), QCVGTWY_WS_PORT=str(ws),
                   QCVGTWY_LISTENER_PORT=str(listener), QCVGTWY_DEVICE_PORTS=f"{first} {second}")
        env.update(extra_env or {})
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(["bash", str(ROOT / "scripts" / "run-gateway.sh"), *arguments], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for raw in self.process.stdout:
            with self.lock:
                self.lines.append(raw.decode(errors="replace").rstrip("\n"))

    def text(self):
        with self.lock:
            return "\n".join(self.lines)

    def wait_for(self, predicate, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if predicate(self.text()):
                return True
            if self.process.poll() is not None:
                self.reader.join(5)
                return predicate(self.text())
            time.sleep(0.2)
        return False

    def interrupt(self):
        """Ctrl-C, then the processes the script left, if any."""
        session = self.process.pid
        # A script that ended by itself before Ctrl-C is a failure of its own;
        # its code and log tell why.
        self.ended_early = False
        try:
            os.killpg(session, signal.SIGINT)
        except ProcessLookupError:
            self.ended_early = True
        try:
            code = self.process.wait(60)
        except subprocess.TimeoutExpired:
            code = None
        left = []
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            left = session_processes(session)
            if not left:
                break
            time.sleep(0.2)
        for line in left:
            try:
                os.kill(int(line.split()[0]), signal.SIGKILL)
            except OSError:
                pass
        return code, left


def broker_port():
    """A port whose neighbours the broker also takes (+10000, +20000) are free."""
    for _ in range(50):
        (port,) = free_ports(1)
        if port + 20000 > 65535:
            continue
        try:
            for other in (port + 10000, port + 20000):
                s = socket.socket()
                s.bind(("127.0.0.1", other))
                s.close()
        except OSError:
            continue
        return port
    raise RuntimeError("no free port for the broker")


def missing(what, failures):
    """A component the check needs is not here: a failure on CI, else a skip."""
    if os.environ.get("CI") == "true":
        failures.append(f"{what} is missing, and CI must provide it")
    else:
        print(f"SKIP: {what} is missing")


def cloud_round_trip(build, failures):
    """--broker: a command published to the broker is answered through it."""
    for tool in ("/usr/lib/rabbitmq/bin/rabbitmq-server", "/usr/bin/amqp-publish", "/usr/bin/amqp-get"):
        if not os.path.exists(tool):
            missing(tool, failures)
            return
    port = broker_port()
    url = f"amqp://gateway:gateway-secret@127.0.0.1:{port}/qntl"
    with tempfile.TemporaryDirectory(prefix="run-gateway-broker-") as work:
        run = Run(build, work, {"QCVGTWY_BROKER_PORT": str(port)}, ["--broker"])
        seen = []

        def take(kind, match=lambda message: True, seconds=120):
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and run.process.poll() is None:
                got = subprocess.run(["amqp-get", "--url", url, "-q", "gw.events.all"], capture_output=True,
                                     text=True)
                if got.returncode != 0:
                    time.sleep(0.3)
                    continue
                try:
                    message = json.loads(got.stdout)
                except ValueError:
                    continue
                seen.append(message.get("type") or message.get("command"))
                if seen[-1] == kind and match(message):
                    return message
            return None

        check(take("gatewayversion") is not None, "the gateway's link to the broker did not come up", failures)
        sent = subprocess.run(["amqp-publish", "--url", url, "-r", "gw.commands", "-C", "text/json",
                               "-b", '{"type":"version","context":{"n":7}}'])
        check(sent.returncode == 0, "the command could not be published", failures)
        reply = take("version", lambda message: message.get("context", {}).get("n") == 7, 60)
        check(reply is not None and reply.get("status") == 0,
              f"no reply to the command came back through the broker (seen: {seen[-10:]})", failures)
        # A device's parameter, read through the broker.
        check(run.wait_for(lambda text: f"Descriptor Download Success: {GUIDS[0]}" in text, 120),
              "the first device did not come up", failures)
        get = {"type": "get", "context": {"n": 8},
               "data": {"deviceid": [GUIDS[0]], "request": [{"path": "/configuration/device/name"}]}}
        subprocess.run(["amqp-publish", "--url", url, "-r", "gw.commands", "-b", json.dumps(get)])
        reply = take("get", lambda message: message.get("context", {}).get("n") == 8, 60)
        name = None
        try:
            name = reply["data"]["response"][0]["params"][0]["value"]
        except (TypeError, KeyError, IndexError):
            pass
        check(name == "Device1", f"the get through the broker answered {reply}", failures)
        # The second device's descriptor may still be on its way: a stop in
        # the middle of it would log its download as failed.
        check(run.wait_for(lambda text: all(f"Descriptor Download Success: {g}" in text for g in GUIDS), 180),
              "the devices' descriptors did not both reach the gateway", failures)
        stop_and_check(run, "the broker run", failures)


def check(condition, message, failures):
    if not condition:
        failures.append(message)


def stop_and_check(run, name, failures):
    """Ctrl-C; then nothing repeating in the log, exit code 0, nothing left."""
    before = len(failures)
    code, left = run.interrupt()
    text = run.text()
    check(not run.ended_early, f"{name} ended by itself, with {code}, before Ctrl-C", failures)
    for line in REPEATING:
        check(line not in text, f'the log of {name} says "{line}"', failures)
    check(code == 0, f"{name} ended with {code} after Ctrl-C", failures)
    check(not left, f"processes outlived {name}: " + "; ".join(left), failures)
    if len(failures) > before:
        print(text[-6000:])


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    # Relative to the working folder, as a user names it: the script must
    # find its programs from the devices' folders all the same.
    build = pathlib.Path(os.path.relpath(pathlib.Path(sys.argv[1]).resolve()))
    failures = []
    with tempfile.TemporaryDirectory(prefix="run-gateway-") as work:
        run = Run(build, work)
        both = run.wait_for(lambda text: all(f"Descriptor Download Success: {g}" in text for g in GUIDS), 180)
        check(both, "the devices' descriptors did not both reach the gateway", failures)
        stop_and_check(run, "the plain run", failures)
    cloud_round_trip(build, failures)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("run-gateway: the example ran quiet and left nothing behind")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
