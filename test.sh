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

# UndefinedBehaviorSanitizer (--no-ubsan skips it): the document and SQL tests, labelled "ubsan",
# again in a build of their own in which any undefined behaviour (a time that overflows at the
# ends of the range, say) ends the test program and fails the run. Only those test programs are
# built, with what they declare through add_dependencies.
if [ "$RUN_UBSAN" = 1 ]; then
  echo "== UndefinedBehaviorSanitizer =="
  cmake -S . -B build-ubsan -DONDARO_UBSAN=ON -DONDARO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  mapfile -t UBSAN_TARGETS < <(cd build-ubsan && ctest -N -L ubsan | sed -n 's/^ *Test *#[0-9]*: *//p')
  if [ "${#UBSAN_TARGETS[@]}" -eq 0 ]; then
    echo "no tests labelled ubsan in build-ubsan" >&2
    exit 1
  fi
  echo "building for UndefinedBehaviorSanitizer: ${UBSAN_TARGETS[*]}"
  cmake --build build-ubsan -j"$JOBS" --target "${UBSAN_TARGETS[@]}"
  (cd build-ubsan && UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
     ctest --output-on-failure -L ubsan -j"$JOBS" --timeout 1500)
fi

# Fuzzing: a bounded run of every fuzz target when clang is there.
if [ "$RUN_FUZZ" = 1 ] && command -v clang++ >/dev/null 2>&1 && [ -d tests/fuzz ]; then
  echo "== fuzzing (bounded) =="
  cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DONDARO_FUZZ=ON -DONDARO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build-fuzz -j"$JOBS" --target ondaro_fuzz_all
  ./tests/fuzz/run_fuzz.sh build-fuzz
fi

# ThreadSanitizer: the tests labelled "tsan" again in a build of their own.
if [ "$RUN_TSAN" = 1 ] && [ -n "$(grep -rl 'LABELS tsan' tests --include=CMakeLists.txt 2>/dev/null)" ]; then
  echo "== ThreadSanitizer =="
  cmake -S . -B build-tsan -DONDARO_TSAN=ON -DONDARO_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # Only the test programs labelled "tsan" are built, with what they declare through
  # add_dependencies (plug-in, simulator, programs they start). The list comes from CTest, so a
  # test labelled later is built without a change here (its test name is its target name).
  mapfile -t TSAN_TARGETS < <(cd build-tsan && ctest -N -L tsan | sed -n 's/^ *Test *#[0-9]*: *//p')
  if [ "${#TSAN_TARGETS[@]}" -eq 0 ]; then
    echo "no tests labelled tsan in build-tsan" >&2
    exit 1
  fi
  echo "building for ThreadSanitizer: ${TSAN_TARGETS[*]}"
  cmake --build build-tsan -j"$JOBS" --target "${TSAN_TARGETS[@]}"
  # tests/tsan.supp: reports from inside Qt itself (each entry says why).
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/../tests/tsan.supp" \
     ctest --output-on-failure -L tsan -j"$JOBS" --timeout 1500)
fi
