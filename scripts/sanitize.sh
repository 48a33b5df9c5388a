#!/usr/bin/env bash
# Builds every test that needs no display with AddressSanitizer, LeakSanitizer and UBSan
# (BRINDLE_SANITIZE=ON) into build/sanitize and runs them, and the X11 backend's own
# end-to-end test as well (it starts its own Xvfb, with and without a window manager).
# Exits non-zero on a failing test or any sanitizer report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/sanitize"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug \
  -DBRINDLE_SANITIZE=ON -DBRINDLE_BUILD_TESTS=ON -DBRINDLE_BUILD_BENCH=OFF >/dev/null

# Only what the tests below need: not the program itself, nor the end-to-end tests and
# their target windows. Every test registered by brindle_add_test is named after its
# executable target; should a test ever be named otherwise, everything is built instead.
mapfile -t names < <(ctest --test-dir "$build" -N -LE "e2e|wayland|kwin|gnome" | sed -n 's/^ *Test *#[0-9]*: *//p')
# A test that runs an executable under another name (one binary at a second DPI, say) is
# covered by building the executable: only names that are targets are asked for.
mapfile -t targets < <(cmake --build "$build" --target help | sed -n -e 's/^\([A-Za-z0-9_]*\): .*/\1/p' -e 's/^\.\.\. \([A-Za-z0-9_]*\).*/\1/p')
tests=()
for name in "${names[@]}"; do
  for target in "${targets[@]}"; do
    if [[ $name == "$target" ]]; then
      tests+=("$name")
      break
    fi
  done
done
# The backend's end-to-end test and the windows it types into.
tests+=(tst_x11backend)
if ((${#tests[@]} == 0)); then
  echo "sanitize.sh: no tests found in $build" >&2
  exit 1
fi
if ! cmake --build "$build" --target "${tests[@]}"; then
  echo "sanitize.sh: building the test targets failed; building everything" >&2
  cmake --build "$build"
fi

# Reports stop the test at once and fail it. Leak reports stay on; if a third-party
# library ever leaks at exit, name it narrowly in scripts/lsan.supp, never project code.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
if [[ -f "$root/scripts/lsan.supp" ]]; then
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
fi

status=0
ctest --test-dir "$build" -LE "e2e|wayland|kwin|gnome" --output-on-failure -j"$(nproc)" || status=1
# One at a time: they share the machine's focus timing.
ctest --test-dir "$build" -L e2e -R '^e2e_x11backend' --output-on-failure || status=1
exit "$status"
