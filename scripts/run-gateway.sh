#!/usr/bin/env bash
# Starts the gateway service qcvgtwysvc on loopback with two virtual devices
# (qntldev) it reaches by static routes. Its WebSocket server listens on
# 127.0.0.1:8182 and takes JSON commands such as {"type":"version"} from any
# WebSocket client; its protocol listener is 127.0.0.1:4390, the devices
# listen on 127.0.0.1:4201 and 4202. Ctrl-C stops all three.
#
# QCVGTWY_BUILD names the build folder (default build); QCVGTWY_WORKDIR the
# work folder (default <build>/gatewaysvc/run), which keeps the gateway's
# data folder (its Descriptor.json, logs and event logs) between runs.
# QCVGTWY_WS_PORT, QCVGTWY_LISTENER_PORT and QCVGTWY_DEVICE_PORTS (two
# numbers) move the ports from 8182, 4390 and "4201 4202".
#
# --broker: also starts a private RabbitMQ node (scripts/rmq-broker.sh) on
# 127.0.0.1:QCVGTWY_BROKER_PORT (default 5673) and links the gateway to it
# as its cloud: commands published to the queue "gw.commands" of the vhost
# "qntl" are answered on the exchange "gw.events" (user "gateway", password
# RMQ_PASSWORD, default "gateway-secret"). This run keeps its data in
# <work>/gateway-broker, so a plain run never looks for the broker.
set -euo pipefail
broker=0
case "${1:-}" in
  "") ;;
  --broker) broker=1 ;;
  *) echo "usage: $0 [--broker]" >&2; exit 2 ;;
esac
# Folders given relative to where the script was started from; the devices
# run in folders of their own.
[ -z "${QCVGTWY_BUILD:-}" ] || QCVGTWY_BUILD="$(realpath -m "$QCVGTWY_BUILD")"
[ -z "${QCVGTWY_WORKDIR:-}" ] || QCVGTWY_WORKDIR="$(realpath -m "$QCVGTWY_WORKDIR")"
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${QCVGTWY_BUILD:-$root/build}"
service="$build/gatewaysvc/qcvgtwysvc"
qntldev="$build/vdevice/qntldev"
work="${QCVGTWY_WORKDIR:-$build/gatewaysvc/run}"
for program in "$service" "$qntldev"; do
  if [ ! -x "$program" ]; then
    echo "run-gateway: $program not built; run scripts/run.sh first" >&2
    exit 1
  fi
done

data="$work/gateway"
[ "$broker" = 0 ] || data="$work/gateway-broker"
mkdir -p "$data"
chmod 700 "$data"
[ -f "$data/Descriptor.json" ] || cp gatewaysvc/example/Descriptor.json "$data/"

ws_port="${QCVGTWY_WS_PORT:-8182}"
listener_port="${QCVGTWY_LISTENER_PORT:-4390}"
read -r -a ports <<< "${QCVGTWY_DEVICE_PORTS:-4201 4202}"
broker_port="${QCVGTWY_BROKER_PORT:-5673}"
broker_dir="$work/broker"
pids=()
stop_all() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ "$broker" = 1 ]; then bash scripts/rmq-broker.sh stop "$broker_dir" >/dev/null 2>&1 || true; fi
}
trap stop_all EXIT

if [ "$broker" = 1 ]; then
  mkdir -p "$broker_dir"
  bash scripts/rmq-broker.sh start "$broker_dir" "$broker_port"
fi

for i in 0 1; do
  n=$((i + 1))
  device="$work/device$n"
  mkdir -p "$device"
  cp -r vdevice/example/. "$device/"
  cat > "$device/qntldev.conf" <<CONF
listener = 127.0.0.1:${ports[$i]}
broadcast = false
subnet-broadcast = false
localhost-broadcast = false
meters = MeterLeft:meter_left.txt,MeterRight:meter_right.txt
storage-root-path = storage
device-name = Device$n
device-guid = {6f1c2a8e-3b4d-4e5f-9a6b-7c8d9e0f1a0$n}
log-level = warning
CONF
  # The device serves its descriptor from its storage folder, the only one
  # file transfers reach.
  python3 - "$device/Descriptor.json" <<'PY'
import json, shutil, sys
path = sys.argv[1]
with open(path) as f:
    model = json.load(f)
model["configuration"]["device"]["descriptorlocation"][".value"] = "Descriptor.json"
with open(path, "w") as f:
    json.dump(model, f, indent=4)
shutil.copyfile(path, path.rsplit("/", 1)[0] + "/storage/Descriptor.json")
PY
  # The console stays open (and quiet) while the device runs: its input is
  # a FIFO opened for reading and writing, which never ends and needs no
  # process of its own to hold it open.
  rm -f "$device/console.fifo"
  mkfifo "$device/console.fifo"
  (cd "$device" && exec "$qntldev" <> "$device/console.fifo" > "$device/console.txt" 2>&1) &
  pids+=($!)
done

# The gateway reaches the devices by the routes of its model, and with
# --broker its cloud by the connection settings of both streams.
broker_settings=""
[ "$broker" = 0 ] || broker_settings="$broker_port ${RMQ_PASSWORD:-gateway-secret}"
QCVGTWY_BROKER_SETTINGS="$broker_settings" \
python3 - "$data/Descriptor.json" "$ws_port" "$listener_port" "${ports[@]}" <<'PY'
import json, os, sys
path, ws, listener = sys.argv[1], sys.argv[2], sys.argv[3]
ports = [int(p) for p in sys.argv[4:]]
with open(path) as f:
    model = json.load(f)
gateway = model["gateway"]
gateway["connectioninfo"]["webendpointport"][".value"] = ws
gateway["quintrel"]["port"][".value"] = listener
gateway["quintrel"]["listener"]["port"][".value"] = listener


def put(path, value):
    node = model
    names = path.strip("/").split("/")
    for i, name in enumerate(names):
        last = i + 1 == len(names)
        if name not in node:
            node[name] = ({".kind": "param", ".type": "string", ".access": "rw", ".value": ""} if last
                          else {".kind": "obj"})
        node = node[name]
    node[".value"] = value

broker = os.environ["QCVGTWY_BROKER_SETTINGS"].split()
if broker:
    port, password = broker
    info = "/gateway/connectioninfo/"
    put(info + "gatewaycommandstream/providername", "rabbitmq")
    put(info + "systemid", "local")
    put(info + "tenantid", "local")
    common = {"hostname": "127.0.0.1", "port": port, "username": "gateway", "password": password,
              "virtualhostname": "qntl"}
    streams = {"gatewaycommandstream": dict(common, queuename="gw.commands"),
               "gatewayeventstream": dict(common, exchangename="gw.events", exchangetype="topic",
                                          eventroutingkey="gw.event")}
    for stream, settings in streams.items():
        for name, value in settings.items():
            put(info + stream + "/connectiondetails/" + name, value)
routes = model["configuration"]["network"]["routes"]
routes[".size"] = len(ports)
for i, port in enumerate(ports, 1):
    routes[str(i)] = {".kind": "obj",
                      "ipaddress": {".kind": "param", ".type": "string", ".value": "127.0.0.1"},
                      "port": {".kind": "param", ".type": "integer", ".value": port}}
with open(path, "w") as f:
    json.dump(model, f, indent=4)
PY

echo "run-gateway: devices on 127.0.0.1:${ports[0]} and :${ports[1]}; WebSocket on ws://127.0.0.1:$ws_port"
if [ "$broker" = 1 ]; then
  echo "run-gateway: cloud link on the broker amqp://127.0.0.1:$broker_port/qntl: commands to the queue" \
       "gw.commands, replies and events on the exchange gw.events"
fi
"$service" -datapath "$data"
