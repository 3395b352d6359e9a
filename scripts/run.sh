#!/usr/bin/env bash
# Installs what is missing, builds the project in Release and starts the
# main program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQNTL_TESTS=OFF
cmake --build build --parallel "$(nproc)"
if [ -x build/vdevice/qntldev ]; then
  exec bash scripts/run-vdevice.sh "$@"
fi
echo "run: built libqntl in build/protocol"
