#!/usr/bin/env python3
"""A scripted device for the conformance client's tests.

It listens on 127.0.0.1 at a free port, writes the port to --port-file,
serves one connection with a small parameter model and misbehaves as the
scenario says. When the connection ends it writes the final model values
to --state-file and the files it received to --files-dir, then exits.
"""

import argparse
import base64
import hashlib
import json
import os
import socket
import sys
import time

DEVICE = "/configuration/device"


def compact(obj):
    return json.dumps(obj, separators=(",", ":"))


def string_param(path, value, access, extra=None):
    entries = {path: value, path + "/.kind": "param", path + "/.type": "string", path + "/.access": access}
    entries.update(extra or {})
    return entries


def base_model():
    m = {"/": None, "/.kind": "obj"}
    m.update(string_param("/version", "1.2.3.4", "c", {"/version/.class": "velmor.common.version"}))
    m.update({"/configuration": None, "/configuration/.kind": "obj",
              "/configuration/.class": "velmor.common.configuration", "/configuration/.scope": "config",
              DEVICE: None, DEVICE + "/.kind": "obj", DEVICE + "/.class": "velmor.common.device",
              DEVICE + "/exclusions": "disco"})
    m.update(string_param(DEVICE + "/classname", "kel.zorva.unit740", "c"))
    m.update(string_param(DEVICE + "/container", "rack-1", "c"))
    m.update(string_param(DEVICE + "/descriptorlocation", "/descriptor.json", "c",
                          {DEVICE + "/descriptorlocation/.max": 256}))
    m.update(string_param(DEVICE + "/devicestate", "running", "ro",
                          {DEVICE + "/devicestate/.class": "velmor.common.devicestate"}))
    m.update(string_param(DEVICE + "/family", "zorva", "c"))
    m.update(string_param(DEVICE + "/fingerprint", "f1", "rw"))
    m.update(string_param(DEVICE + "/guid", "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}", "ro",
                          {DEVICE + "/guid/.class": "velmor.common.guid"}))
    m.update(string_param(DEVICE + "/label", "Stage left", "c"))
    m.update(string_param(DEVICE + "/locating", "false", "rw"))
    m.update(string_param(DEVICE + "/location", "Main hall", "rw", {DEVICE + "/location/.max": "256"}))
    m.update(string_param(DEVICE + "/manufacturer", "Kel", "c"))
    m.update(string_param(DEVICE + "/model", "unit740", "c"))
    m.update(string_param(DEVICE + "/name", "unit740-01", "rw",
                          {DEVICE + "/name/.max": "64", DEVICE + "/name/.min": "1"}))
    m.update(string_param(DEVICE + "/protocolversion", "1.0", "c"))
    m.update(string_param(DEVICE + "/version", "1.2.3.4", "c"))
    m.update(string_param(DEVICE + "/serialnumber", "SN-0001", "ro"))
    m.update({"/configuration/network": None, "/configuration/network/hostname": "unit740-01",
              "/configuration/network/interface": "eth0", "/configuration/proxysettings": None})
    for name in ("authentication", "autosetting", "host", "pac", "port", "proxyswitchenabled", "proxytype"):
        m["/configuration/proxysettings/" + name] = ""
    m.update({"/configuration/ntp": None, "/configuration/ntp/1": None,
              "/configuration/ntp/1/enable": "true", "/configuration/ntp/1/server": "pool.ntp.example"})
    m.update(string_param("/serialnumber", "SN-0001", "c"))
    m["/Audio"] = None
    return m


def scenario_model(name):
    m = base_model()
    if name == "braces":
        # Braces, quotes and backslashes inside values: a client that frames
        # lines by counting braces or sends values unescaped breaks here.
        m[DEVICE + "/location"] = 'Hall {A} "left" \\ {'
        m[DEVICE + "/label"] = "}{ unbalanced"
        m[DEVICE + "/name"] = "{{{"
    elif name == "errors":
        for key in [k for k in m if k.startswith(DEVICE + "/container")]:
            del m[key]
        del m[DEVICE + "/exclusions"]
    elif name == "publishafter":
        m[DEVICE + "/exclusions"] = "disco|mget"
    elif name == "badnumbers":
        m["/version"] = "1.2.3"
        m[DEVICE + "/location/.max"] = "300"
        m[DEVICE + "/name/.min"] = "65"
    return m


class Device:
    def __init__(self, scenario, files_dir):
        self.scenario = scenario
        self.model = scenario_model(scenario)
        self.files_dir = files_dir
        self.subscriptions = set()
        self.upload = None
        self.conn = None
        self.closed = False

    def send(self, text):
        self.conn.sendall(text.encode("utf-8"))

    def reply(self, command, body):
        self.send("@%s %s\n" % (command, compact(body)))

    def writable(self, path):
        return self.model.get(path + "/.access") == "rw" or (
            self.scenario == "acceptreadonly" and path in (DEVICE + "/family", DEVICE + "/serialnumber"))

    # --- requests ---

    def on_disco(self, body):
        values = {"name": self.model[DEVICE + "/name"], "guid": self.model[DEVICE + "/guid"],
                  "classname": self.model[DEVICE + "/classname"], "version": self.model["/version"]}
        self.reply("disco", {p: values.get(p, "") for p in body.get("params", [])})

    def value_body(self, path):
        path = path.rstrip("/") or "/"
        if path not in self.model:
            return {"path": path, "error": "Invalid Path"}
        value = self.model[path]
        return {"path": path} if value is None else {"path": path, "value": value}

    def on_get(self, body):
        if isinstance(body, list):
            self.reply("get", [self.value_body(item.get("path", "")) for item in body])
            return
        path = body.get("path", "")
        if self.scenario == "wrongword" and path == DEVICE + "/model":
            self.reply("set", self.value_body(path))
            return
        if self.scenario == "slow" and path == DEVICE + "/label":
            # Past the 5-second reply budget, with room for a slow client.
            time.sleep(7)
        if self.scenario == "oddreplies" and path == DEVICE + "/location":
            body = self.value_body(path)
            body["path"] = path + "/"
            self.reply("get", body)
            return
        if self.scenario == "oddreplies" and path == DEVICE + "/fingerprint":
            self.reply("get", [])
            return
        if self.scenario == "closemidline" and path == DEVICE + "/guid":
            self.send('@get {"path":"%s","val' % path)
            self.closed = True
            return
        self.reply("get", self.value_body(path))

    def on_set(self, body):
        path = body.get("path", "")
        if path not in self.model:
            self.reply("set", {"path": path, "error": "Invalid Path"})
            return
        if not self.writable(path):
            self.reply("set", {"path": path, "error": "Read only"})
            return
        self.model[path] = body.get("value", "")
        reply = {"path": path, "value": self.model[path]}
        publish = "publish %s\n" % compact(reply)
        if path in self.subscriptions:
            if self.scenario == "duplicatepublish":
                self.send(publish + publish)
                self.reply("set", reply)
            elif self.scenario == "publishfirst":
                self.send(publish)
                self.reply("set", reply)
            else:
                self.reply("set", reply)
                self.send(publish)
        else:
            self.reply("set", reply)

    def on_subscribe(self, body):
        path = body.get("path", "")
        if self.scenario == "errors":
            self.reply("subscribe", {"path": path, "error": "Not supported"})
            return
        self.subscriptions.add(path)
        self.reply("subscribe", self.value_body(path))
        if self.scenario == "chatty" and path == "/":
            # Notifications that pile up unread while the load test waits.
            for n in range(5):
                self.send("publish %s\n" % compact({"path": DEVICE + "/locating", "value": str(n % 2 == 0).lower()}))

    def on_unsubscribe(self, body):
        path = body.get("path")
        if path is None:
            self.subscriptions.clear()
            self.reply("unsubscribe", {})
        else:
            self.subscriptions.discard(path)
            self.reply("unsubscribe", {"path": path})

    def on_putfile(self, body):
        path = body.get("path", "")
        if body.get("state") == "begin":
            self.upload = {"path": path, "length": int(body.get("length", 0)),
                           "blocksize": int(body.get("blocksize", 0)), "data": b"", "next": 1}
            self.reply("putfile", {"path": path})
            return
        upload, self.upload = self.upload, None
        if upload is None or upload["path"] != path:
            self.reply("putfile", {"path": path, "error": "No transfer"})
            return
        # The figures a closing request names are checked; it may name none.
        data = upload["data"]
        if "length" in body and int(body["length"]) != len(data):
            self.reply("putfile", {"path": path, "error": "length mismatch"})
            return
        if "checksum" in body and body["checksum"].lower() != hashlib.md5(data).hexdigest():
            self.reply("putfile", {"path": path, "error": "checksum mismatch"})
            return
        if self.files_dir:
            with open(os.path.join(self.files_dir, os.path.basename(path)), "wb") as f:
                f.write(upload["data"])
        self.reply("putfile", {"path": path})

    def on_block(self, body):
        number = body.get("blockno")
        upload = self.upload
        text = body.get("data", "")
        data = base64.b64decode(text, validate=True)
        if upload is None or number != upload["next"]:
            self.reply("block", {"blockno": number, "error": "Unexpected block"})
        elif len(upload["data"]) >= upload["length"]:
            # The block that covers the announced length may run past it;
            # one that begins beyond it may not.
            self.reply("block", {"blockno": number, "error": "Block beyond the length"})
        else:
            upload["data"] += data
            upload["next"] += 1
            self.reply("block", {"blockno": number})

    def on_goodbye(self, body):
        self.reply("goodbye", {})
        self.closed = True

    def handle(self, line):
        word, _, rest = line.partition(" ")
        rest = rest.strip()
        if word == "@publish":
            return
        body = json.loads(rest) if rest else {}
        handler = getattr(self, "on_" + word, None)
        if handler is None:
            self.reply(word, {"error": "Unknown command"})
        else:
            handler(body)

    def serve(self, conn):
        self.conn = conn
        if self.scenario == "hangup":
            return
        pending = b""
        while not self.closed:
            chunk = conn.recv(65536)
            if not chunk:
                return
            pending += chunk
            while b"\n" in pending and not self.closed:
                line, pending = pending.split(b"\n", 1)
                self.handle(line.decode("utf-8"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", default="good")
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--state-file")
    parser.add_argument("--files-dir")
    parser.add_argument("--lifetime", type=float, default=300.0)
    args = parser.parse_args()

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(args.lifetime)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(tmp, args.port_file)

    device = Device(args.scenario, args.files_dir)
    try:
        conn, _ = server.accept()
        conn.settimeout(args.lifetime)
        with conn:
            device.serve(conn)
    except (OSError, ValueError) as e:
        print("fake device: %s" % e, file=sys.stderr)
    finally:
        server.close()
        if args.state_file:
            with open(args.state_file, "w") as f:
                json.dump({k: v for k, v in device.model.items() if v is not None}, f, indent=1)


if __name__ == "__main__":
    main()
