#!/usr/bin/env bash
# A private RabbitMQ node for the tests and benchmarks of the cloud link: its
# own node name, data folder, AMQP port, distribution port and epmd port, all
# on 127.0.0.1, so it never meets a broker of the system or of another run.
#
#   rmq-broker.sh start  DIR AMQP_PORT [CERT_DIR]
#                                        starts the node and sets it up; with
#                                        CERT_DIR (server.pem, server.key,
#                                        ca.pem) also AMQP over TLS on
#                                        AMQP_PORT + 1 (or RMQ_TLS_PORT)
#                                        (RMQ_AMQP10=1 in the environment:
#                                        with the AMQP 1.0 plugin)
#   rmq-broker.sh stop   DIR             stops the node and its epmd
#   rmq-broker.sh ctl    DIR ARGS...     runs rabbitmqctl against the node
#
# The TLS port is AMQP_PORT + 1, the epmd port AMQP_PORT + 10000 and the
# distribution port AMQP_PORT + 20000, unless RMQ_TLS_PORT, RMQ_EPMD_PORT and
# RMQ_DIST_PORT in the environment of "start" name others (the tests take
# ports below the kernel's ephemeral range, where those offsets may not stay);
# the node keeps them in DIR. The node's crash dump is DIR/erl_crash.dump.
# Set-up: vhost "qntl", user "gateway" with the password
# RMQ_PASSWORD (default "gateway-secret", for tests and the local example
# only), the topic exchange "gw.events",
# the queues "gw.commands" and "gw.events.all" (bound to the exchange with
# "#").
set -euo pipefail

RMQ_BIN=/usr/lib/rabbitmq/bin
VHOST=qntl
USER_NAME=gateway
USER_PASSWORD="${RMQ_PASSWORD:-gateway-secret}"
EXCHANGE=gw.events
COMMAND_QUEUE=gw.commands
EVENT_QUEUE=gw.events.all

usage() { echo "usage: $0 start DIR PORT | stop DIR | ctl DIR ARGS..." >&2; exit 2; }

environment() {
  local dir=$1
  [ -f "$dir/port" ] || { echo "rmq-broker: no node in $dir" >&2; exit 1; }
  local port
  port=$(cat "$dir/port")
  export HOME="$dir"
  export RABBITMQ_NODENAME="qntl$port@localhost"
  export RABBITMQ_NODE_IP_ADDRESS=127.0.0.1
  export RABBITMQ_NODE_PORT="$port"
  RMQ_TLS_PORT=$(cat "$dir/tls_port" 2>/dev/null || echo $((port + 1)))
  export RABBITMQ_DIST_PORT=$(cat "$dir/dist_port" 2>/dev/null || echo $((port + 20000)))
  export ERL_EPMD_PORT=$(cat "$dir/epmd_port" 2>/dev/null || echo $((port + 10000)))
  export ERL_EPMD_ADDRESS=127.0.0.1
  export ERL_CRASH_DUMP="$dir/erl_crash.dump"
  export RABBITMQ_MNESIA_BASE="$dir/mnesia"
  export RABBITMQ_LOG_BASE="$dir/log"
  export RABBITMQ_PID_FILE="$dir/node.pid"
  export RABBITMQ_CONFIG_FILE="$dir/rabbitmq"
  export RABBITMQ_ADVANCED_CONFIG_FILE="$dir/advanced.config"
  export RABBITMQ_ENABLED_PLUGINS_FILE="$dir/enabled_plugins"
  export RABBITMQ_CONF_ENV_FILE="$dir/rabbitmq-env.conf"
}

ctl() { "$RMQ_BIN/rabbitmqctl" -q -n "$RABBITMQ_NODENAME" "$@"; }

start() {
  local dir=$1 port=$2 certs=$3
  if [ ! -x "$RMQ_BIN/rabbitmq-server" ]; then
    bash "$(dirname "$0")/install-deps.sh" >&2
  fi
  mkdir -p "$dir/mnesia" "$dir/log"
  echo "$port" > "$dir/port"
  echo "${RMQ_TLS_PORT:-$((port + 1))}" > "$dir/tls_port"
  echo "${RMQ_EPMD_PORT:-$((port + 10000))}" > "$dir/epmd_port"
  echo "${RMQ_DIST_PORT:-$((port + 20000))}" > "$dir/dist_port"
  environment "$dir"
  : > "$RABBITMQ_CONF_ENV_FILE"
  echo "[]." > "$RABBITMQ_ENABLED_PLUGINS_FILE"
  echo "[]." > "$RABBITMQ_ADVANCED_CONFIG_FILE"
  cat > "$dir/rabbitmq.conf" <<CONF
listeners.tcp.default = 127.0.0.1:$port
loopback_users = none
log.console = false
log.file.level = warning
CONF
  if [ -n "$certs" ]; then
    cat >> "$dir/rabbitmq.conf" <<CONF
listeners.ssl.default = 127.0.0.1:$RMQ_TLS_PORT
ssl_options.cacertfile = $certs/ca.pem
ssl_options.certfile = $certs/server.pem
ssl_options.keyfile = $certs/server.key
ssl_options.verify = verify_none
ssl_options.fail_if_no_peer_cert = false
CONF
  fi
  # RMQ_AMQP10=1: the node speaks AMQP 1.0 on its listeners too, on the
  # test vhost unless the peer names another.
  if [ "${RMQ_AMQP10:-}" = 1 ]; then
    echo "[rabbitmq_amqp1_0]." > "$RABBITMQ_ENABLED_PLUGINS_FILE"
    echo "amqp1_0.default_vhost = $VHOST" >> "$dir/rabbitmq.conf"
  fi
  # A cookie of its own, so no other node's tools can talk to this one.
  rm -f "$dir/.erlang.cookie"
  head -c 20 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$dir/.erlang.cookie"
  chmod 400 "$dir/.erlang.cookie"
  # From its own folder: nothing the node writes lands where it was started.
  (cd "$dir" && exec "$RMQ_BIN/rabbitmq-server") > "$dir/log/console.out" 2>&1 &
  echo $! > "$dir/launcher.pid"
  local i
  for i in $(seq 1 120); do
    if ctl await_startup --timeout 1 >/dev/null 2>&1; then
      break
    fi
    if ! kill -0 "$(cat "$dir/launcher.pid")" 2>/dev/null; then
      echo "rmq-broker: the node ended while starting; see $dir/log" >&2
      exit 1
    fi
    sleep 0.5
  done
  ctl await_startup --timeout 5 >/dev/null
  # A node started again on its old data folder has all of it already.
  if ! ctl list_vhosts | grep -qx "$VHOST"; then
    ctl add_vhost "$VHOST" >/dev/null
    ctl add_user "$USER_NAME" "$USER_PASSWORD" >/dev/null
  fi
  ctl set_permissions -p "$VHOST" "$USER_NAME" ".*" ".*" ".*" >/dev/null
  ctl eval "
    V = <<\"$VHOST\">>, U = <<\"$USER_NAME\">>,
    X = rabbit_misc:r(V, exchange, <<\"$EXCHANGE\">>),
    _ = rabbit_exchange:declare(X, topic, true, false, false, [], U),
    Declare = fun(Name) ->
        {_, _} = rabbit_amqqueue:declare(rabbit_misc:r(V, queue, Name), true, false, [], none, U)
    end,
    Declare(<<\"$COMMAND_QUEUE\">>), Declare(<<\"$EVENT_QUEUE\">>),
    ok = rabbit_binding:add({binding, X, <<\"#\">>, rabbit_misc:r(V, queue, <<\"$EVENT_QUEUE\">>), []}, U),
    ok." >/dev/null
  echo "rmq-broker: node $RABBITMQ_NODENAME on 127.0.0.1:$port"
}

# Whether the process is (still) one of the broker's.
ours() {
  [ -r "/proc/$1/cmdline" ] && tr '\0' ' ' < "/proc/$1/cmdline" | grep -q -e rabbitmq -e beam
}

stop() {
  local dir=$1
  environment "$dir"
  ctl stop >/dev/null 2>&1 || true
  if [ -f "$dir/launcher.pid" ]; then
    local pid
    pid=$(cat "$dir/launcher.pid")
    # The launcher may be gone and its number taken by another process (a
    # test program running beside this one): only a process that is still
    # the broker's is waited for and signalled.
    for _ in $(seq 1 40); do ours "$pid" || break; sleep 0.25; done
    if ours "$pid"; then kill "$pid" 2>/dev/null || true; fi
    rm -f "$dir/launcher.pid"
  fi
  /usr/lib/erlang/erts-*/bin/epmd -port "$ERL_EPMD_PORT" -kill >/dev/null 2>&1 || true
}

case "${1:-}" in
  start) [ $# -eq 3 ] || [ $# -eq 4 ] || usage; start "$2" "$3" "${4:-}" ;;
  stop) [ $# -eq 2 ] || usage; stop "$2" ;;
  ctl) [ $# -ge 3 ] || usage; dir=$2; shift 2; environment "$dir"; ctl "$@" ;;
  *) usage ;;
esac
