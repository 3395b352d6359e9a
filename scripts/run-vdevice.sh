#!/usr/bin/env bash
# Starts the virtual device on the example device shipped in vdevice/example,
# listening on 127.0.0.1:4197. Its console reads standard input ("help" lists
# the commands, "exit" ends it). The example folder is copied to a work
# folder first so that logs, presets and transferred files stay out of the
# source tree. QNTLDEV_WORKDIR names that folder (default build/vdevice/run).
# QNTLDEV_EXAMPLE names another example folder: vdevice/example-controller
# starts a second qntldev on 127.0.0.1:4198 whose console drives the first.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
program="${QNTLDEV_PROGRAM:-$root/build/vdevice/qntldev}"
example="${QNTLDEV_EXAMPLE:-vdevice/example}"
work="${QNTLDEV_WORKDIR:-$root/build/vdevice/run}"
if [ ! -x "$program" ]; then
  echo "run-vdevice: $program not built; run scripts/run.sh first" >&2
  exit 1
fi
mkdir -p "$work"
cp -r "$example/." "$work/"
cd "$work"
exec "$program" "$@"
