#!/usr/bin/env bash
# Builds Ondaro and runs every test. Installs the Debian packages the build needs when missing.
# Options: --no-fuzz (skip the fuzzing run), --no-tsan (skip the ThreadSanitizer build),
# --no-ubsan (skip the UndefinedBehaviorSanitizer build).
set -euo pipefail
cd "$(dirname "$0")"
source ./scripts/deps.sh
ondaro_install_deps

JOBS=$(nproc)
RUN_FUZZ=1
RUN_TSAN=1
RUN_UBSAN=1
for arg in "$@"; do
  case "$arg" in
    --no-fuzz) RUN_FUZZ=0 ;;
    --no-tsan) RUN_TSAN=0 ;;
    --no-ubsan) RUN_UBSAN=0 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$JOBS"
(cd build && ctest --output-on-failure -j"$JOBS" --timeout 1500)

# A sanitizer stage: the tests labelled LABEL again in a build of their own (cmake option OPTION).
# Only those test programs are built, with what they declare through add_dependencies (plug-in,
# simulator, programs they start). The list comes from CTest, so a test labelled later is built
# without a change here (its test name is its target name). The rest of the arguments are the
# environment the tests run with.
sanitizer_stage() {
  local title="$1" label="$2" option="$3" dir="build-$2"
  shift 3
  echo "== $title =="
  cmake -S . -B "$dir" -D"$option"=ON -DONDARO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  local targets
  mapfile -t targets < <(cd "$dir" && ctest -N -L "$label" | sed -n 's/^ *Test *#[0-9]*: *//p')
  if [ "${#targets[@]}" -eq 0 ]; then
    echo "no tests labelled $label in $dir" >&2
    exit 1
  fi
  echo "building for $title: ${targets[*]}"
  cmake --build "$dir" -j"$JOBS" --target "${targets[@]}"
  (cd "$dir" && env "$@" ctest --output-on-failure -L "$label" -j"$JOBS" --timeout 1500)
}

# UndefinedBehaviorSanitizer (--no-ubsan skips it): the document and SQL tests, in a build in which
# any undefined behaviour (a time that overflows at the ends of the range, say) ends the test
# program and fails the run.
if [ "$RUN_UBSAN" = 1 ]; then
  sanitizer_stage UndefinedBehaviorSanitizer ubsan ONDARO_UBSAN "UBSAN_OPTIONS=print_stacktrace=1 halt_on_error=1"
fi

# Fuzzing: a bounded run of every fuzz target when clang is there.
if [ "$RUN_FUZZ" = 1 ] && command -v clang++ >/dev/null 2>&1 && [ -d tests/fuzz ]; then
  echo "== fuzzing (bounded) =="
  cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DONDARO_FUZZ=ON -DONDARO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j"$JOBS" --target ondaro_fuzz_all
  ./tests/fuzz/run_fuzz.sh build-fuzz
fi

# ThreadSanitizer: the tests labelled "tsan" (the driver among them on input faster than real time).
# tests/tsan.supp: reports from inside Qt itself (each entry says why).
if [ "$RUN_TSAN" = 1 ] && [ -n "$(grep -rl 'LABELS tsan' tests --include=CMakeLists.txt 2>/dev/null)" ]; then
  sanitizer_stage ThreadSanitizer tsan ONDARO_TSAN \
    "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
fi
