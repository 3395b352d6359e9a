#!/usr/bin/env bash
# Fails when a file under protocol/ includes a header of a higher layer.
# The folders are layers, lowest first; a file may include its own layer and
# the layers below it, tests and test support included. Only quoted includes
# that start with a layer folder are looked at: system headers are not ours.
set -euo pipefail
cd "$(dirname "$0")/.."

layers="messages transport discovery services device engine"

grep -rnE --include='*.h' --include='*.cpp' --include='*.h.in' \
     '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' protocol | sort -t: -k1,1 -k2,2n |
awk -v layers="$layers" '
  BEGIN { n = split(layers, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i }
  {
    split($0, part, ":")
    file = part[1]; line = part[2]
    split(file, dirs, "/"); own = dirs[2]
    if (!(own in rank)) next
    target = $0; sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
    split(target, tdirs, "/"); theirs = tdirs[1]
    if ((theirs in rank) && rank[theirs] > rank[own]) {
      printf "%s:%s: includes \"%s\": layer %s is above %s\n", file, line, target, theirs, own
      bad = 1
    }
  }
  END {
    if (bad) { print "check-layers: upward includes found (order: " layers ")"; exit 1 }
    print "check-layers: no upward includes (order: " layers ")"
  }'
