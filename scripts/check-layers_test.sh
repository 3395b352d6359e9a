#!/usr/bin/env bash
# Shows that check-layers.sh fails on the faults it is there for: each
# function runs the script on a copy of one tree with one fault planted and
# expects the failure to name it, after the copy without the fault passed.
# Arguments name the functions to run; without any, all run.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
failures=0

# A copy of the script, the model library's layer list and the given
# folders of the repository.
make_copy() {
  local copy
  copy=$(mktemp -d)
  mkdir -p "$copy/scripts"
  cp "$repo/scripts/check-layers.sh" "$copy/scripts/"
  cp "$repo/layers.txt" "$copy/"
  for folder in "$@"; do
    mkdir -p "$copy/$(dirname "$folder")"
    cp -r "$repo/$folder" "$copy/$folder"
  done
  echo "$copy"
}

# expect_failure <copy> <what> <text the output must hold>
expect_failure() {
  local copy=$1 what=$2 text=$3 out
  if out=$(bash "$copy/scripts/check-layers.sh" 2>&1); then
    echo "FAIL: $what: check-layers passed"; failures=$((failures + 1))
  elif ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL: $what: the output does not name it:"; echo "$out"; failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

expect_success() {
  local copy=$1 what=$2 out
  if ! out=$(bash "$copy/scripts/check-layers.sh" 2>&1); then
    echo "FAIL: $what: check-layers failed:"; echo "$out"; failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

test_intercom() {
  local copy src
  copy=$(make_copy xModelInterCom/src)
  src=$copy/xModelInterCom/src
  expect_success "$copy" "xModelInterCom as it is"

  # The device link reaching up to the device manager, by its src/ path.
  cp "$src/DeviceLink/LinkSend.h" "$copy/kept"
  sed -i '/#pragma once/a #include "DeviceManager/DeviceManager.h"' "$src/DeviceLink/LinkSend.h"
  expect_failure "$copy" "DeviceLink including the device manager" \
    'DeviceLink/LinkSend.h:2: includes "DeviceManager/DeviceManager.h": layer DeviceManager is above DeviceLink'
  cp "$copy/kept" "$src/DeviceLink/LinkSend.h"

  # Test support of a low layer reaching up, by its path from the root.
  cp "$src/Host/testsupport/HostSends.h" "$copy/kept"
  echo '#include "xModelInterCom/src/Exports/ExportFrame.h"' >>"$src/Host/testsupport/HostSends.h"
  expect_failure "$copy" "Host test support including the export frame" \
    'includes "Exports/ExportFrame.h": layer Exports is above Host'
  cp "$copy/kept" "$src/Host/testsupport/HostSends.h"

  # A test of a low layer including higher test support.
  echo '#include "xModelInterCom/src/DeviceManager/testsupport/AccessDevice.h"' >>"$src/DeviceLink/DeviceOverrides_test.cpp"
  expect_failure "$copy" "a DeviceLink test including device manager test support" \
    'layer DeviceManager is above DeviceLink'
  cp "$repo/xModelInterCom/src/DeviceLink/DeviceOverrides_test.cpp" "$src/DeviceLink/DeviceOverrides_test.cpp"

  # A model library header is not one of the C interface's layers.
  echo '#include "Link/ICMessage.h"' >>"$src/Host/HostRequest.h"
  expect_success "$copy" "Host including the model library's Link/ICMessage.h"
  cp "$repo/xModelInterCom/src/Host/HostRequest.h" "$src/Host/HostRequest.h"

  # A file outside every layer.
  touch "$src/Stray.cpp"
  expect_failure "$copy" "a file in src/ outside the layers" "xModelInterCom/src/Stray.cpp: not in a layer folder"
  rm "$src/Stray.cpp"

  # The model library below it naming its test support from the root.
  mkdir -p "$copy/xModel/Model/src/Link"
  echo '#include "xModelInterCom/src/Host/testsupport/HostSends.h"' >"$copy/xModel/Model/src/Link/Probe_test.cpp"
  expect_failure "$copy" "xModel including xModelInterCom test support from the root" \
    "include xModelInterCom, which stands above xModel"
  rm "$copy/xModel/Model/src/Link/Probe_test.cpp"

  # A C file of the model library including the C declarations fails; the
  # sample host, a host of the interface, may.
  echo '#include "Host/ZorvaInterCom.h"' >"$copy/xModel/Model/src/Link/probe.c"
  expect_failure "$copy" "a C file of xModel including the C interface" \
    "include Host/ZorvaInterCom.h of xModelInterCom"
  rm "$copy/xModel/Model/src/Link/probe.c"
  mkdir -p "$copy/xModel/examples"
  echo '#include "Host/ZorvaInterCom.h"' >"$copy/xModel/examples/host.c"
  expect_success "$copy" "the sample host including the C interface"
  rm -r "$copy"
}

test_rooted() {
  local copy
  copy=$(make_copy protocol)
  expect_success "$copy" "protocol as it is"
  local low=$copy/protocol/messages/CommandWords_test.cpp
  cp "$low" "$copy/kept"
  # Test support named from the repository root is ranked by its layer.
  echo '#include "protocol/engine/testsupport/TestHost.h"' >>"$low"
  expect_failure "$copy" "a messages test including engine test support from the root" \
    'includes "protocol/engine/testsupport/TestHost.h": layer engine is above messages'
  cp "$copy/kept" "$low"
  echo '#include "protocol/messages/testsupport/GoldenLines.h"' >>"$copy/protocol/device/JsonModel_test.cpp"
  expect_success "$copy" "a device test including messages test support from the root"
  # The gateway service stands above the protocol library.
  echo '#include "gatewaysvc/testsupport/ServiceFolder.h"' >>"$low"
  expect_failure "$copy" "a protocol test including the gateway service's test support" \
    'includes "gatewaysvc/testsupport/ServiceFolder.h": protocol stands below gatewaysvc'
  rm -r "$copy"
}

tests=("$@")
[ ${#tests[@]} -eq 0 ] && tests=(intercom rooted)
for name in "${tests[@]}"; do
  "test_$name"
done
[ $failures -eq 0 ] && echo "check-layers_test: all passed" || { echo "check-layers_test: $failures failed"; exit 1; }
