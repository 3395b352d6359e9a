#!/bin/sh
# Runs discovery test hosts each in a network namespace of its own, joined
# by veth pairs; run it inside a user and network namespace of its own
# (unshare -rn), so that nothing reaches the machine's own networks.
#
#   netns_discovery.sh HOST TMPDIR udp       controller -- qd1 -- device
#   netns_discovery.sh HOST TMPDIR ipv6      the same over IPv6 only (ULA fd77::/64)
#   netns_discovery.sh HOST TMPDIR linklocal the same over IPv6 link-local addresses only
#   netns_discovery.sh HOST TMPDIR ipv6links controller (qa0, qb0) on two IPv6 links, a controller
#                                            on each: peera qa1, peerb qb1
#   netns_discovery.sh HOST TMPDIR proxy     controller -- qa1 -- peer (qa0, qb0) -- device qb1
#
# The controller's stdin and stdout are this script's; the other hosts read
# a fifo held open by this shell (so they quit when it ends) and log to
# TMPDIR/<name>.log. Prints "SKIP <reason>" when the namespace lacks what
# the test needs.
H=$1
T=$2
MODE=$3
G_DEV=11111111-2222-3333-4444-555555555555
G_CTL=22222222-2222-3333-4444-555555555555
G_PEER=33333333-2222-3333-4444-555555555555

skip() { echo "SKIP $1"; exit 0; }

exec 4<&0
ip link set lo up || skip "loopback cannot be brought up"

# veth A B: a pair whose ends move into the hosts' namespaces.
veth() { ip link add "$1" type veth peer name "$2" 2>/dev/null || skip "veth pairs cannot be made"; }

# spawn NAME FD "IFACE=ADDRESS/PREFIX ..." host arguments...
# FD 0 makes NAME the talking host (this script's stdin and stdout);
# another FD is the fifo this shell holds open for NAME's stdin.
# IPv6 addresses skip duplicate address detection, so they serve at once.
# An interface given with "+" (qd1+=fe80::2/64) gets no address of the
# system's making, so the given link-local address is its only one. A host
# argument ADDRESS%IFACE becomes ADDRESS%INDEX, the interface's index in
# the host's namespace, as the engine writes a scoped address.
spawn() {
    name=$1 fd=$2 links=$3
    shift 3
    if [ "$fd" = 0 ]; then
        in=/dev/fd/4 out=/dev/fd/1
    else
        mkfifo "$T/$name.in"
        eval "exec $fd<>\"\$T/\$name.in\""
        in="$T/$name.in" out="$T/$name.log"
    fi
    unshare -n sh -c '
        links=$1; shift
        for l in $links; do
            i=${l%%=*}; i=${i%+}
            while ! ip link show "$i" >/dev/null 2>&1; do sleep 0.05; done
        done
        ip link set lo up || exit 3
        for l in $links; do
            i=${l%%=*} a=${l#*=} flags=
            case "$i" in *+) i=${i%+}; ip link set "$i" addrgenmode none || exit 3 ;; esac
            case "$a" in *:*) flags=nodad ;; esac
            ip addr add "$a" dev "$i" $flags && ip link set "$i" up || exit 3
        done
        n=$#
        while [ $n -gt 0 ]; do
            a=$1; shift; n=$((n - 1))
            case "$a" in *%*)
                idx=$(ip -o link show "${a#*%}" 2>/dev/null | cut -d: -f1)
                [ -n "$idx" ] && a="${a%%\%*}%$idx" ;;
            esac
            set -- "$@" "$a"
        done
        exec "$@"' sh "$links" "$H" "$@" <"$in" >"$out" 2>"$T/$name.err" 5>&- 6>&- 7>&- &
    pid=$!
    while [ "$(readlink /proc/$pid/ns/net)" = "$(readlink /proc/self/ns/net)" ]; do
        kill -0 $pid 2>/dev/null || skip "unshare -n failed inside the namespace"
        sleep 0.02
    done
    for l in $links; do
        i=${l%%=*}
        ip link set "${i%+}" netns $pid || skip "veth ends cannot be moved between namespaces"
    done
    last=$pid
}

case "$MODE" in
udp)
    veth qd0 qd1
    spawn dev 5 "qd1=10.77.0.2/24" --name dev --guid $G_DEV --port 4197 --listen 10.77.0.2 --udp
    spawn ctl 0 "qd0=10.77.0.1/24" --name ctl --guid $G_CTL --port 4197 --listen 10.77.0.1 --udp --controller
    ;;
ipv6)
    veth qd0 qd1
    spawn dev 5 "qd1=fd77::2/64" --name dev --guid $G_DEV --port 4197 --listen fd77::2 --udp --ipv6
    spawn ctl 0 "qd0=fd77::1/64" --name ctl --guid $G_CTL --port 4197 --listen fd77::1 --udp --ipv6 --controller
    ;;
linklocal)
    veth qd0 qd1
    spawn dev 5 "qd1+=fe80::2/64" --name dev --guid $G_DEV --port 4197 --listen fe80::2%qd1 --udp --ipv6
    spawn ctl 0 "qd0+=fe80::1/64" --name ctl --guid $G_CTL --port 4197 --listen fe80::1%qd0 --udp --ipv6 \
        --controller
    ;;
ipv6links)
    veth qa0 qa1
    veth qb0 qb1
    spawn peera 5 "qa1=fd77:1::2/64" --name peera --guid $G_DEV --port 4197 --listen fd77:1::2 --udp --ipv6 \
        --controller
    spawn peerb 6 "qb1=fd77:2::2/64" --name peerb --guid $G_PEER --port 4197 --listen fd77:2::2 --udp --ipv6 \
        --controller
    spawn ctl 0 "qa0=fd77:1::1/64 qb0=fd77:2::1/64" --name ctl --guid $G_CTL --port 4197 --listen fd77:1::1 \
        --listen fd77:2::1 --udp --ipv6 --controller
    ;;
proxy)
    veth qa0 qa1
    veth qb0 qb1
    spawn dev 5 "qb1=10.77.2.2/24" --name dev --guid $G_DEV --port 4197 --listen 10.77.2.2 --udp --table
    spawn peer 6 "qa0=10.77.1.1/24 qb0=10.77.2.1/24" --name peer --guid $G_PEER --port 4197 \
        --listen 10.77.1.1 --listen 10.77.2.1 --udp --controller
    spawn ctl 0 "qa1=10.77.1.2/24" --name ctl --guid $G_CTL --port 4197 --listen 10.77.1.2 --udp --controller \
        --route 10.77.1.1:4197 --table --real-handles
    ;;
*)
    skip "unknown mode $MODE"
    ;;
esac
wait $last
