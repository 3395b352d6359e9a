#!/usr/bin/env bash
# Fails when the protocol library exports a symbol of its own outside the
# namespace Quintrel (a class, function or object at global scope). What the
# standard library, Boost and the sanitizers put in the library is not ours
# and is passed over.
#   scripts/check-exports.sh [build folder]   (default build-test)
set -euo pipefail
cd "$(dirname "$0")/.."
lib="${1:-build-test}/protocol/libqntl.so"
[ -f "$lib" ] || { echo "check-exports: $lib is not built"; exit 1; }

# Mangled names: ours begin, after the special-name prefixes (vtable,
# typeinfo, guard variable, thunks), with the nested name N8Quintrel or
# NK8Quintrel. A construction vtable (_ZTC<class><offset>_<base>, which
# clang exports) is the class's own: its base names the namespace again
# only as a back reference.
outside=$(nm -D --defined-only "$lib" | awk '{print $3}' |
  sed -E -e 's/^_ZTC([^_]*E)[0-9]+_.*$/\1/' -e 's/^_ZTC([0-9])/\1/' -e 's/^_Z(T[VITS]|GV|Th[n0-9_]*|Tv[n0-9_]*)?//' |
  grep -Ev '^N(K)?8Quintrel|^8Quintrel|^(N|NK)?S[tabiod]|^St|^N(K)?5boost|^N(K)?9__gnu_cxx|^N(K)?[0-9]+boost_asio_|^[a-z]$|^P?F|^__odr_asan|^_|^[^0-9NSPF]' || true)
if [ -n "$outside" ]; then
  echo "check-exports: symbols of $lib outside namespace Quintrel:"
  echo "$outside" | sed 's/^/_Z/' | c++filt | sort -u
  exit 1
fi
echo "check-exports: every exported symbol of $lib is in namespace Quintrel"
