#!/usr/bin/env bash
# Runs every GoogleTest program of a build folder whole, each in one process
# from its own folder (where CTest runs its cases), several at a time.
# Usage: run-test-programs.sh <build-dir> [jobs] [name-regex]
set -euo pipefail
build="${1:?build folder}"
jobs="${2:-$(nproc)}"
only="${3:-.}"
logs="$build/whole-runs"
rm -rf "$logs"
mkdir -p "$logs"

# Largest first: the larger programs hold more cases and run longest, and a
# long one started last would run on alone while the other cores wait.
mapfile -t programs < <(find "$build" -type f -executable -name '*_tests' -not -path '*/CMakeFiles/*' -printf '%s %p\n' |
  sort -k1,1nr -k2 | cut -d' ' -f2- | grep -E "$only")
[ "${#programs[@]}" -gt 0 ] || { echo "whole: no test programs in $build"; exit 1; }

run_one() {
  local program="$1" logs="$2" log
  log="$logs/$(basename "$program").log"
  local start=$SECONDS
  if (cd "$(dirname "$program")" && "./$(basename "$program")" --gtest_brief=1) >"$log" 2>&1; then
    echo "whole: $(basename "$program") passed in $((SECONDS - start)) s"
  else
    echo "whole: $(basename "$program") FAILED; its output:"
    cat "$log"
    mv "$log" "$log.failed"
    return 1
  fi
}
export -f run_one

printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$logs" || {
  # Each failed program's output came whole, above: why each failed comes last.
  if compgen -G "$logs/*.failed" >/dev/null; then
    python3 "$(dirname "$0")/why-failed.py" --logs "$logs"/*.failed || true
  fi
  echo "whole: a test program failed when run whole"
  exit 1
}
echo "whole: ${#programs[@]} test programs passed, each run whole"
