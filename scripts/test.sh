#!/usr/bin/env bash
# Installs what is missing, checks that no include reaches a higher layer,
# builds every test and fuzz target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the tests with CTest and then each test
# program whole, runs each fuzz target for a bounded time, then builds
# everything again with g++ and ThreadSanitizer and runs the threaded tests.
# Both builds turn the project's own warnings into errors (QNTL_WERROR, on in
# the sanitizer builds), so a new warning fails the command.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each stage ends with a line of what it took: wall seconds, and the CPU
# minutes (user plus system) of the programs it ran.
stage_wall=$SECONDS
stage_cpu=0
# The file is unlinked at once and kept open: nothing is left of it however
# the command ends, killed too.
stage_times="$(mktemp)"
exec {stage_fd}<>"$stage_times"
rm -f "$stage_times"
stage_times=/dev/fd/$stage_fd
# A build still running in the background when the command ends (a stage
# failed) goes with it, compilers and all.
background=""
stop_tree() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do stop_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
# The tests' own temporary folder (made below); it goes however the command ends.
test_tmp=""
trap '[ -z "$background" ] || stop_tree "$background"; [ -z "$test_tmp" ] || rm -rf "$test_tmp"' EXIT
stage_done() {
  times >"$stage_times"
  local cpu
  cpu=$(awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] } printf "%d", t }' "$stage_times")
  echo "time: $1: $((SECONDS - stage_wall)) s wall, $(awk -v c=$((cpu - stage_cpu)) 'BEGIN { printf "%.1f", c / 60 }') CPU-min, ended $(date +%T)"
  stage_wall=$SECONDS
  stage_cpu=$cpu
}
bash scripts/install-deps.sh
stage_done "installing what is missing"
# What the tests, the programs they start and the fuzz targets make in the
# system's temporary folder goes into a fresh folder of this run's (GoogleTest's
# TempDir() reads TEST_TMPDIR): what is left there is listed after the stages
# (see below), fails the command and goes with the folder. Its path stays
# short, for the unix sockets made under it.
test_tmp="$(mktemp -d "${TMPDIR:-/tmp}/qntl-tests-XXXXXX")"
export TMPDIR="$test_tmp" TEST_TMPDIR="$test_tmp"
# left_in_temp: lists what the tests left in their temporary folder.
left_in_temp() {
  local found
  # Each with when it was made and last changed, to be matched with the
  # stages' end times.
  found="$(cd "$test_tmp" && find . -mindepth 1 -maxdepth 3 -exec stat -c '%n (made %w, changed %z)' {} + | sort)"
  if [ -n "$found" ]; then
    echo "left: the tests left these in the temporary folder ($test_tmp):"
    echo "$found"
    return 1
  fi
  echo "temp: the tests left nothing in the temporary folder"
}

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
# Both builds together take about 8 GB of cache; ccache's default 5 GB would
# drop the first build's objects while the second is compiled.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
# Hits across checkouts in other folders (CI clones afresh).
export CCACHE_BASEDIR="$(pwd)"
# Debug builds would otherwise hash the build folder and never hit across checkouts.
export CCACHE_NOHASHDIR=1
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# With QNTL_FREE_DISK=1 (as CI runs it) a build folder's objects and archives
# go once its programs are linked, and the folder itself once its stage has
# run: the three builds side by side outgrow a small disk.
free_disk="${QNTL_FREE_DISK:-0}"
drop_intermediates() {
  if [ "$free_disk" = 1 ]; then find "$1" -type f \( -name '*.o' -o -name '*.a' \) -delete; fi
}
# cached_build <build> [args]: builds, keeping the compiler cache's answer for
# each of its compiles, and says how many of them the cache served.
cached_build() {
  local build=$1 stats
  shift
  stats="$PWD/$build/ccache-stats.log"
  rm -f "$stats"
  CCACHE_STATSLOG="$stats" cmake --build "$build" "$@"
  if [ -f "$stats" ]; then
    CCACHE_STATSLOG="$stats" ccache --show-log-stats |
      awk -v b="$build" '/Hits:/ { gsub(/[()]/, "", $5); print "cache: " b ": " $2 " of " $4 " compiles served from the cache (" $5 ")"; exit }'
  fi
}
# QNTL_NINJA_LOGS=<folder> keeps each build's .ninja_log (what every step
# took) there, as <build>.ninja_log, before the folder goes.
drop_build() {
  if [ -n "${QNTL_NINJA_LOGS:-}" ]; then mkdir -p "$QNTL_NINJA_LOGS" && cp "$1/.ninja_log" "$QNTL_NINJA_LOGS/$1.ninja_log"; fi
  if [ "$free_disk" = 1 ]; then rm -rf "$1"; fi
}
# The ASan build alone takes about 15 GB at its peak: say so at the start
# rather than with a linker's "No space left on device" half an hour in.
free_kb=$(df -Pk . | awk 'NR == 2 {print $4}')
echo "disk: $((free_kb / 1024 / 1024)) GB free in $(pwd)"
if [ "$free_kb" -lt $((20 * 1024 * 1024)) ]; then
  echo "disk: warning: less than 20 GB free; the builds may not fit"
fi

# Every tree and layer stands in the order of layers.txt: no file may include
# a higher one.
bash scripts/check-layers.sh
stage_done "layer check"

# One clang build serves the tests and the fuzz targets: its library code
# carries libFuzzer's coverage as well (clang compiles this code at -O0 under
# the sanitizers in half the time g++ takes; g++ builds it all below).
CC=clang CXX=clang++ cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQNTL_SANITIZE=ON -DQNTL_FUZZ=ON -DQNTL_TESTS=ON
# The compiler cache serves a clone in any folder only if no compile names
# the checkout where ccache cannot rewrite it.
python3 scripts/check-relocatable.py build-test
cached_build build-test --parallel "$jobs"
stage_done "ASan build"
# Test files compile sixteen to a unit; each that follows another in its unit
# must still compile on its own.
cmake --build build-test --parallel "$jobs" --target qntl_test_includes
stage_done "include check"
# The model library's layers link in their order: no layer needs a symbol
# that only a higher one defines (read from the archives, before they go).
python3 scripts/check-link-layers.py build-test
drop_intermediates build-test
# What the library exports of its own lives in namespace Quintrel.
bash scripts/check-exports.sh build-test
# The tests spend much of their time waiting on their peers, brokers and
# programs: on a few cores they leave about a third of the processor idle.
# So more run at once than there are cores (under CTest, whole, and under
# ThreadSanitizer), and the ThreadSanitizer build (g++; its run comes last)
# compiles meanwhile at the lowest priority, taking only the time the tests
# leave. It builds everything, the programs its run leaves out too: this is
# where g++ compiles the whole tree, the benchmarks with it (they are run by
# hand, but a change that no longer builds one shows here).
test_jobs=$(( jobs + (jobs + 1) / 2 ))
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQNTL_TSAN=ON -DQNTL_TESTS=ON -DQNTL_BENCH=ON
python3 scripts/check-relocatable.py build-tsan
tsan_build_log="$PWD/build-tsan/build.log"
( renice -n 19 -p "$BASHPID" >/dev/null; cached_build build-tsan --parallel "$jobs" ) >"$tsan_build_log" 2>&1 &
background=$!
stage_done "ThreadSanitizer configure (its build goes on beside the tests)"
# What the tests write stays in their own temporary folders: files they leave
# in the source tree or the build folder are listed after the runs and fail
# the command.
touch build-test/.tests-started
tree_before="$(git status --porcelain --untracked-files=all 2>/dev/null | grep -v ' build-' || true)"
left_behind() {
  local build=$1 tree_now
  tree_now="$(git status --porcelain --untracked-files=all 2>/dev/null | grep -v ' build-' || true)"
  if [ "$tree_now" != "$tree_before" ]; then
    echo "left: the tests changed the source tree:"
    diff <(echo "$tree_before") <(echo "$tree_now") || true
    return 1
  fi
  # CTest's own records, the logs of the whole runs, fuzzing's corpus and
  # logs, the locale the model library's tests compile once, and reports.
  local found
  found="$(find "$build" -type f -newer "$build/.tests-started" \
    -not -path "$build/Testing/*" -not -path "$build/whole-runs/*" -not -path "$build/corpus/*" \
    -not -path "$build/fuzz-runs/*" -not -path "$build/test-locales/*" -not -path "$build/tsan-reports/*" | sort)"
  if [ -n "$found" ]; then
    echo "left: the tests left these files in $build:"
    echo "$found"
    return 1
  fi
}
ctest --test-dir build-test --output-on-failure --parallel "$test_jobs" --timeout 600 || {
  status=$?
  # CTest's own end names the failed tests only: why each failed comes last.
  python3 scripts/why-failed.py build-test || true
  exit "$status"
}
stage_done "CTest"

# Each test program once more, whole, in one process, as a developer runs it:
# what one case leaves behind (log level, working folder, singletons, ports)
# must not break a later one. The programs run side by side, as under CTest.
bash scripts/run-test-programs.sh build-test "$test_jobs"
left_behind build-test
stage_done "programs run whole"
# Fuzzing: the targets of the clang build, seeded from the golden lines of the tests.
fuzz_seconds="${QNTL_FUZZ_SECONDS:-60}"
shopt -s nullglob
# Absolute: each target runs from a folder of its own.
targets=("$PWD"/build-test/fuzz/fuzz_*)
# The targets share the minute; each still gets a few seconds.
fuzz_per=$(( fuzz_seconds / (${#targets[@]} > 0 ? ${#targets[@]} : 1) ))
[ "$fuzz_per" -ge 5 ] || fuzz_per=5
fuzz_logs="$PWD/build-test/fuzz-runs"
rm -rf "$fuzz_logs" && mkdir -p "$fuzz_logs"
# fuzz_one <target>: runs one target for its seconds; its output goes to
# <name>.log, and <name>.failed marks a crash.
fuzz_one() {
  local t=$1 name corpus per=$fuzz_per
  name=$(basename "$t")
  # Absolute: a target may change its working folder before it reads the corpus.
  corpus="$PWD/build-test/corpus/$name"
  mkdir -p "$corpus"
  cp -n fuzz/seeds/"$name"/* "$corpus"/ 2>/dev/null || true
  # Targets that take what a peer or a file hands over get inputs up to the
  # 1 MiB line cap.
  length=()
  case "$name" in
    fuzz_messages|fuzz_line_framer|fuzz_disco_record|fuzz_guid_text|fuzz_base64|fuzz_mask_secrets|fuzz_device_settings|fuzz_gateway_settings|fuzz_gateway_version)
      length=(-max_len=1048576) ;;
    # Parameter texts are cut at 4 KiB.
    fuzz_xmodel_parameter_texts) length=(-max_len=4096) ;;
    # A calendar event's date and time: two parameter texts of 4 KiB.
    fuzz_xmodel_calendar_dates) length=(-max_len=8196) ;;
    # A link record or a device's whole linking document: 64 KiB covers it.
    fuzz_xmodel_link_records) length=(-max_len=65536) ;;
    # Records of a class description run to tens of kilobytes.
    fuzz_xmodel_parameter_records) length=(-max_len=65536) ;;
    # Up to its own cap of a received cloud text.
    fuzz_gateway_cloud_message) length=(-max_len=262144) ;;
    # A zip entry's name field holds at most 65535 bytes.
    fuzz_gateway_zip_entry_name) length=(-max_len=65535) ;;
    # The project device file is read whole at start-up; 64 KiB covers it.
    fuzz_gateway_project_file) length=(-max_len=65536) ;;
    # Whole package zips as a download hands them over; 1 MiB of them.
    fuzz_gateway_cloud_package_zip) length=(-max_len=1048576) ;;
    # A package manifest is read whole; the target caps it at 64 KiB.
    fuzz_gateway_cloud_manifest) length=(-max_len=65536) ;;
    # The constant put before a deployment script: a manifest, 64 KiB at most.
    fuzz_gateway_cloud_constant_declaration) length=(-max_len=65536) ;;
    # A WebSocket message may be up to 16 MiB.
    fuzz_gateway_ws_text) length=(-max_len=16777216) ;;
    # An event-log line is read from the last MiB of its file.
    fuzz_gatewaysvc_event_log) length=(-max_len=1048576) ;;
    # A service answer is one line of a channel; 64 KiB covers the largest.
    fuzz_ryn_service_responses) length=(-max_len=65536) ;;
    # A URL is refused beyond 8 KiB.
    fuzz_gateway_url) length=(-max_len=8192) ;;
    # Class and design XML and Base64 values up to the 64 KiB the targets take.
    fuzz_xmodel_xml|fuzz_xmodel_base64_codec) length=(-max_len=65536) ;;
    # Argument records of the C interface; the host's largest run to 64 KiB.
    fuzz_xmodel_argument_readers) length=(-max_len=65536) ;;
    # Stored event records: the target takes up to 64 KiB of lines.
    fuzz_xmodel_event_records) length=(-max_len=65536) ;;
    # A block file from outside, up to the 1 MiB the target takes.
    fuzz_xmodel_block_file) length=(-max_len=1048576) ;;
    # A batch journal found at a folder store's opening, up to the 1 MiB the target takes.
    fuzz_xmodel_block_journal) length=(-max_len=1048576) ;;
    # Class and design files, object and class records, preset documents: the targets take 64 KiB.
    fuzz_xmodel_object_record|fuzz_xmodel_design|fuzz_xmodel_class|fuzz_xmodel_class_properties|fuzz_xmodel_class_record|\
    fuzz_xmodel_preset_documents|fuzz_ryn_platform_da_class)
      length=(-max_len=65536) ;;
    # A console path is capped at 4 KiB; the script target takes expressions up to 4 KiB.
    fuzz_xmodel_console_paths|fuzz_xmodel_script_expressions) length=(-max_len=4096) ;;
    # Hardware health texts and the ethernet trigger's "Data" list; the targets take 64 KiB.
    fuzz_xmodel_health_records|fuzz_xmodel_trigger_data) length=(-max_len=65536) ;;
    # Truth-table rows and preset-trigger entries are a class attribute's list; the target takes 64 KiB.
    fuzz_xmodel_logic_tables) length=(-max_len=65536) ;;
    # Logic objects' attributes are a class file's; the target takes 64 KiB.
    fuzz_xmodel_logic_objects) length=(-max_len=65536) ;;
    # Signal-naming port properties are class-file texts; the target takes 64 KiB.
    fuzz_xmodel_signal_naming_texts) length=(-max_len=65536) ;;
    # Console lines run to 4 KiB each; the target takes 64 KiB of them.
    fuzz_xmodel_console_lines) length=(-max_len=65536) ;;
    # Store names come from preset documents; the target takes 64 KiB of them.
    fuzz_xmodel_store_names) length=(-max_len=65536) ;;
    # A received AMQP message, up to the 1,100 KiB the target takes.
    fuzz_gateway_amqp_message) length=(-max_len=1126400) ;;
    # Device link records: JSON up to its 4 MiB cap and one more byte, binary to 1 MiB.
    fuzz_xmodel_link_json) length=(-max_len=4194305) ;;
    fuzz_xmodel_link_binary) length=(-max_len=1048576) ;;
    # Link records run on a live device: one encoding byte, then a JSON record to its 4 MiB cap and one more byte.
    fuzz_xmodel_link_dispatch) length=(-max_len=4194306) ;;
    # A linking document or storage applied to a live device: the target takes 64 KiB.
    fuzz_xmodel_linking_live) length=(-max_len=65536) ;;
    # A host's override-get answer, taken up to 64 KiB.
    fuzz_xmodel_override_answer) length=(-max_len=65536) ;;
    # A platform description as the host hands it to a compile job, up to
    # the 1 MiB the target takes.
    fuzz_compiler_platform) length=(-max_len=1048576) ;;
    # A platform and a design through the whole compile, up to the 64 KiB
    # the target compiles within the timeout.
    fuzz_compiler_compile_job) length=(-max_len=65536) ;;
    # An XTP response frame travels in one UDP datagram.
    fuzz_ryn_xtp_response) length=(-max_len=65536) ;;
    # A device abstraction's record and an object's settings record, as a stored model holds them.
    fuzz_xmodel_da_record|fuzz_xmodel_object_settings) length=(-max_len=65536) ;;
    # An object-instance record from the host, up to the 1 MiB the target takes.
    fuzz_xmodel_instance_record) length=(-max_len=1048576) ;;
    # A graph JSON document up to the reader's 64 MiB cap and one more byte.
    fuzz_xmodel_graph_json) length=(-max_len=67108865) ;;
    # A typed property text, up to the 64 KiB the target takes.
    fuzz_xmodel_typed_text) length=(-max_len=65536) ;;
    # A compile package's sample-rate block, up to the 4 KiB the target takes.
    fuzz_xmodel_sample_rate) length=(-max_len=4096) ;;
  esac
  {
    echo "fuzz: $name for ${per}s"
    # Its own working folder: a crash leaves its input there, not in the tree.
    (cd "$fuzz_logs" && "$t" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$fuzz_logs/$name-" "${length[@]}" "$corpus") >"$fuzz_logs/$name.out" 2>&1 ||
      touch "$fuzz_logs/$name.failed"
    tail -n 15 "$fuzz_logs/$name.out"
  } >"$fuzz_logs/$name.log"
}
export -f fuzz_one
export fuzz_per fuzz_logs
# Side by side, each for its own seconds (fuzzing time is per target, not
# shared); at most eight at once, as each may take up to 2 GB.
fuzz_jobs=$(( jobs < 8 ? jobs : 8 ))
printf '%s\n' "${targets[@]}" | xargs -P "$fuzz_jobs" -I{} bash -c 'fuzz_one "$1"' _ {}
fuzz_failed=0
for t in "${targets[@]}"; do
  name=$(basename "$t")
  cat "$fuzz_logs/$name.log"
  if [ -e "$fuzz_logs/$name.failed" ]; then echo "fuzz: $name found a crash"; fuzz_failed=1; fi
done
[ "$fuzz_failed" -eq 0 ] || exit 1
stage_done "fuzzing"
drop_build build-test

# ThreadSanitizer: the library's threaded and two-process tests again, built
# apart (it cannot be combined with AddressSanitizer), each program whole.
# The test hosts that the process tests start are built with them (building
# the engine's tests builds its hosts); their standard error is discarded, so
# every report of this run goes to a file, read after it.
tsan_reports="$(pwd)/build-tsan/tsan-reports"
rm -rf "$tsan_reports" && mkdir -p "$tsan_reports"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:log_path=$tsan_reports/report"
tsan_programs=(qntl_messages_tests qntl_transport_tests qntl_discovery_tests qntl_services_tests
  qntl_device_tests qntl_engine_tests qcvgtwy_core_tests qcvgtwy_cloud_tests qcvgtwy_handlers_tests
  qcvgtwy_subscriptions_tests qcvgtwy_deploy_tests qcvgtwy_entry_tests)
# The gateway service's model is shared by the engine's and the gateway's threads.
tsan_programs+=(qcvgtwysvc_tests)
# Devices of the model library build from one class description at once.
tsan_programs+=(xmodel_tests)
# Host threads drain the C interface's request queue while devices fill it.
tsan_programs+=(xintercom_tests)
# Graph renders run their programs on runner threads of their own.
tsan_programs+=(compiler_core_tests)
# XTP handlers run on a device thread while a link's receive thread delivers.
tsan_programs+=(ryn_tests)
# Packing threads share one DSP framework, each packing its own copies.
tsan_programs+=(compiler_ryn_tests zorva_platform_tests)
tsan_built=0
wait "$background" && tsan_built=1
background=""
cat "$tsan_build_log"
[ "$tsan_built" -eq 1 ] || { echo "tsan: the ThreadSanitizer build failed"; exit 1; }
touch build-tsan/.tests-started
stage_done "ThreadSanitizer build (the rest of it, after the tests above)"
# Every compile is done, so what is left in the tests' temporary folder is
# theirs. It is listed, and the ThreadSanitizer run gets a fresh one, removed
# when the command ends. A leftover fails the command once that run is done.
left_status=0
left_in_temp || left_status=1
rm -rf "$test_tmp"
test_tmp="$(mktemp -d "$(dirname "$test_tmp")/qntl-tsan-XXXXXX")"
export TMPDIR="$test_tmp" TEST_TMPDIR="$test_tmp"
drop_intermediates build-tsan
tsan_status=0
bash scripts/run-test-programs.sh build-tsan "$test_jobs" "/($(IFS='|'; echo "${tsan_programs[*]}"))\$" || tsan_status=1
# The plain-C host cancels a real compile from its own thread while it packs;
# it is no GoogleTest program and takes the library it loads as argument.
(cd build-tsan/xModelInterCom && ./xintercom_host_test "$PWD/libZorvaInterComDll.so") || tsan_status=1
left_behind build-tsan || tsan_status=1
if compgen -G "$tsan_reports/report.*" >/dev/null; then
  echo "tsan: reports (tests and the hosts they started):"
  cat "$tsan_reports"/report.*
  tsan_status=1
fi
[ "$tsan_status" -eq 0 ] || { echo "tsan: the ThreadSanitizer run failed"; exit 1; }
stage_done "ThreadSanitizer run"
drop_build build-tsan
left_in_temp || left_status=1
[ "$left_status" -eq 0 ] || { echo "temp: the tests left what is listed above in their temporary folder"; exit 1; }

echo "test: all tests and ${#targets[@]} fuzz targets passed"
