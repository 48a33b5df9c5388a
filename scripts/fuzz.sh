#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and UBSan on) into
# build/fuzz and runs each for a bounded time over a scratch copy of its committed seed
# corpus. Exits non-zero on any crash, hang, broken property or sanitizer report; the
# input that caused it is kept in build/fuzz/artifacts/<target>/.
#
#   BRINDLE_FUZZ_SECONDS  seconds per target (default 45)
#   BRINDLE_FUZZ_TARGETS  targets to run, blank-separated (default: all)
#
# Reproduce a finding: build/fuzz/fuzz/<target> build/fuzz/artifacts/<target>/<file>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
bin="$build/fuzz" # the targets, as the fuzz/ folder of the whole project builds them
seconds=${BRINDLE_FUZZ_SECONDS:-45}
targets=${BRINDLE_FUZZ_TARGETS:-"fuzz_bookfile fuzz_keystring fuzz_settings"}
hang_seconds=10

if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "BRINDLE_FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi

# clang and its runtime libraries (libFuzzer and the sanitizers) come from Debian.
missing=()
for pkg in clang libclang-rt-14-dev; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]})); then
  sudo=()
  if ((EUID != 0)); then
    if command -v sudo >/dev/null; then
      sudo=(sudo)
    else
      echo "fuzz.sh needs ${missing[*]}; run it as root once to install them" >&2
      exit 2
    fi
  fi
  echo "Installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# A build configured when fuzz/ was a project of its own is started afresh.
if [[ -f "$build/CMakeCache.txt" ]] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRINDLE_BUILD_FUZZ=ON -DBRINDLE_BUILD_TESTS=OFF >/dev/null
fi
# shellcheck disable=SC2086 # one target name per word
cmake --build "$build" --target $targets

scratch=$(mktemp -d "${TMPDIR:-/tmp}/brindle-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The targets write their book and settings files below TMPDIR.
export TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR" "$build/logs"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# What went wrong, from a libFuzzer log.
classify() {
  local log=$1
  if grep -q 'property broken' "$log"; then echo "broken property"
  elif grep -q 'ERROR: libFuzzer: timeout' "$log"; then echo "hang (over ${hang_seconds} s)"
  elif grep -q 'ERROR: LeakSanitizer' "$log"; then echo "memory leak"
  elif grep -q 'ERROR: AddressSanitizer' "$log"; then echo "AddressSanitizer: $(grep -m1 -o 'ERROR: AddressSanitizer: [a-z-]*' "$log" | cut -d' ' -f3)"
  elif grep -q 'runtime error:' "$log"; then echo "undefined behaviour"
  elif grep -q 'out-of-memory' "$log"; then echo "out of memory"
  else echo "crash"
  fi
}

status=0
summary=()
for target in $targets; do
  name=${target#fuzz_}
  corpus="$scratch/corpus-$name"
  artifacts="$build/artifacts/$target/"
  log="$build/logs/$target.log"
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  cp -r "$root/fuzz/corpus/$name/." "$corpus/"
  seeds=$(find "$corpus" -type f | wc -l)
  options=(-max_total_time="$seconds" -timeout="$hang_seconds" -rss_limit_mb=2048 -max_len=4096
           -artifact_prefix="$artifacts" -print_final_stats=1)
  [[ -f "$root/fuzz/$name.dict" ]] && options+=(-dict="$root/fuzz/$name.dict")

  # libFuzzer's leak check reruns every input that leaves memory behind, and Qt's caches
  # (QSettings keeps files it read) make that most inputs: it would cut the runs by
  # seven. So the search runs without it, and a second pass checks every input it kept.
  echo "Running $target for ${seconds} s (log: ${log#"$root"/})"
  if "$bin/$target" "${options[@]}" -detect_leaks=0 "$corpus" >"$log" 2>&1 \
     && "$bin/$target" -runs=0 -timeout="$hang_seconds" -rss_limit_mb=2048 -artifact_prefix="$artifacts" \
          -detect_leaks=1 "$corpus" >>"$log" 2>&1; then
    runs=$(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
    kept=$(find "$corpus" -type f | wc -l)
    summary+=("$(printf '%-16s OK      %8s runs in %s s, corpus %s -> %s inputs' "$target" "$runs" "$seconds" "$seeds" "$kept")")
  else
    status=1
    input=$(find "$artifacts" -type f | head -n1)
    summary+=("$(printf '%-16s FAILED  %s; input: %s; log: %s' "$target" "$(classify "$log")" \
      "${input:-none saved}" "$log")")
    grep -E -A12 'property broken|ERROR: |runtime error:' "$log" | head -n 40 >&2 || true
  fi
done

echo
printf '%s\n' "${summary[@]}"
exit $status
