#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for SECONDS (default 60), starting from its seed corpus in tests/fuzz/corpus/<target>.
# Prints executions and findings per target; exits 1 when any target found something.
# Crash inputs land in <build>/findings/<target>/; new coverage in <build>/corpus/<target>/.
#   ZKV_FUZZ_BUILD_DIR  build folder (default <repo>/build-fuzz)
#   ZKV_FUZZ_TARGETS    targets to run (default: all)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_EACH="${1:-60}"
BUILD="${ZKV_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
TARGETS=(${ZKV_FUZZ_TARGETS:-settings legacy_import secret tcp_server modbus})
ORT_ROOT="${ONNXRUNTIME_ROOT:-}"
if [ -z "$ORT_ROOT" ] && ! pkg-config --exists libonnxruntime 2>/dev/null; then
  ORT_ROOT="$(ls -d "$ROOT"/.deps/nuget/microsoft.ml.onnxruntime/* 2>/dev/null | sort -V | tail -n 1)"
fi

log() { printf '[fuzz] %s\n' "$*" >&2; }

if [ ! -f "$BUILD/build.ninja" ]; then
  log "configuring $BUILD"
  args=(-G Ninja -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZKV_FUZZ=ON -DZKV_TEST_DIRS=fuzz)
  [ -n "$ORT_ROOT" ] && args+=("-DONNXRUNTIME_ROOT=$ORT_ROOT")
  [ -n "${ZKV_SHARED_DIR:-}" ] && args+=("-DZKV_SHARED_DIR=$ZKV_SHARED_DIR")
  cmake "${args[@]}" >"$BUILD.configure.log" 2>&1 || { cat "$BUILD.configure.log" >&2; exit 2; }
fi
log "building"
cmake --build "$BUILD" --target fuzz_all -j 2 >&2

# Fuzzing runs with fast unwinding and no leak check; a second pass then replays every kept
# input with leak checking and full unwinding through the uninstrumented Qt, which the
# suppressions need to match.
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export QT_QPA_PLATFORM=offscreen
FUZZ_ASAN="detect_leaks=0"
LEAK_ASAN="detect_leaks=1:fast_unwind_on_malloc=0"
export LSAN_OPTIONS="suppressions=$ROOT/tests/fuzz/lsan.supp"
status=0
printf '%-14s %12s %10s %8s\n' target executions exec/s findings
for t in "${TARGETS[@]}"; do
  prog="$BUILD/bin/fuzz_$t"
  work="$BUILD/corpus/$t"
  found="$BUILD/findings/$t"
  mkdir -p "$work" "$found"
  out="$BUILD/fuzz_$t.log"
  dict=()
  [ -f "$ROOT/tests/fuzz/dict/$t.dict" ] && dict=(-dict="$ROOT/tests/fuzz/dict/$t.dict")
  before=$(find "$found" -type f | wc -l)
  rc=0
  ASAN_OPTIONS="$FUZZ_ASAN" "$prog" "${dict[@]}" -max_total_time="$SECONDS_EACH" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$found/" "$work" "$ROOT/tests/fuzz/corpus/$t" >"$out" 2>&1 || rc=$?
  if [ "$rc" -eq 0 ]; then
    ASAN_OPTIONS="$LEAK_ASAN" "$prog" -runs=0 -timeout=60 -artifact_prefix="$found/" \
      "$work" "$ROOT/tests/fuzz/corpus/$t" >"$out.leaks" 2>&1 || { rc=$?; out="$out.leaks"; }
  fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$BUILD/fuzz_$t.log" | grep -o '[0-9]*$' | tail -n 1)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$BUILD/fuzz_$t.log" | grep -o '[0-9]*$' | tail -n 1)
  findings=$(( $(find "$found" -type f | wc -l) - before ))
  if [ "$rc" -ne 0 ] && [ "$findings" -eq 0 ]; then findings=1; fi
  printf '%-14s %12s %10s %8s\n' "$t" "${execs:-?}" "${rate:-?}" "$findings"
  if [ "$findings" -ne 0 ]; then
    status=1
    log "$t: exit code $rc, log $out"
    grep -E 'ERROR|SUMMARY|runtime error|deadly signal|#[0-9]+ 0x' "$out" | head -n 30 >&2 || true
  fi
done
exit $status
