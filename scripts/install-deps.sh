#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: packages already present are left alone, and apt is only
# asked to update its lists when something is missing.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ ccache clang libclang-rt-14-dev lld pkg-config
  # libraries of the protocol library
  libboost1.81-dev libboost-system1.81-dev
  libssl-dev openssl libjsoncpp-dev
  # libraries of the gateway library
  libzip-dev zlib1g-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the model library's benchmark baseline; locale sources for its tests
  libcereal-dev locales
  # the JSON form of device link records (cereal over RapidJSON)
  rapidjson-dev
  python3 iproute2 util-linux procps
  # the model library's class-file scripts (Lua 5.1, linked as its C++ build)
  liblua5.1-0-dev
  # the RabbitMQ transport; the broker for its tests and the local example,
  # whose commands go in with amqp-publish and whose replies come out with
  # amqp-consume or amqp-get
  librabbitmq-dev rabbitmq-server amqp-tools
  # a WebSocket client for the gateway's local commands
  # (python3 -m websockets ws://127.0.0.1:8182)
  python3-websockets
  # the model library's class and design XML
  libtinyxml-dev
  # the model library's block files and event log; the program checks them in tests
  libsqlite3-dev sqlite3
  # the Azure transport's AMQP 1.0 engine
  libqpid-proton11-dev
  # the interpreter of firmware upgrade scripts (its amalgamated source)
  duktape-dev
  # the model library's time zones, over the system's zone database
  libhowardhinnant-date-dev libdate-tz3 tzdata
  # the design compiler's graph algorithms (headers only) and its graph
  # pictures, rendered by the dot program
  liblemon-dev graphviz
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
