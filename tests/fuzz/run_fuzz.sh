#!/usr/bin/env bash
# Runs every fuzz target for a bounded time from its seed corpus.
# Usage: run_fuzz.sh <builddir>   (ONDARO_FUZZ_SECONDS sets the time per target, default 30)
# The corpus lives in a scratch folder; crash inputs are kept in <builddir>/fuzz/.
# Inputs that once found a fault stay in tests/fuzz/regressions/<target>/ (add new ones there):
# they are run first, and a fault that comes back fails the run.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: run_fuzz.sh <builddir>}" && pwd)
SECONDS_PER_TARGET=${ONDARO_FUZZ_SECONDS:-30}
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT

status=0
for target in fuzz_filereader fuzz_recorddecoder; do
  bin="$BUILD/fuzz/$target"
  [ -x "$bin" ] || { echo "missing fuzz target: $bin" >&2; exit 1; }
  mkdir -p "$SCRATCH/$target/corpus" "$SCRATCH/$target/seeds"
  ONDARO_FUZZ_MAKE_SEEDS="$SCRATCH/$target/seeds" "$bin" >/dev/null 2>&1
  dirs=(corpus seeds)
  regressions="$HERE/regressions/$target"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    dirs+=("$regressions")
  fi
  echo "== $target: $(ls "$SCRATCH/$target/seeds" | wc -l) seeds, $(ls -A "$regressions" 2>/dev/null | wc -l) regression inputs, ${SECONDS_PER_TARGET}s"
  if ! (cd "$SCRATCH/$target" && TMPDIR="$SCRATCH/$target" "$bin" -max_total_time="$SECONDS_PER_TARGET" \
        -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$BUILD/fuzz/$target-" "${dirs[@]}" 2>&1 | tail -n 25); then
    echo "fuzz target $target failed; the input that failed is in $BUILD/fuzz/" >&2
    status=1
  fi
done
exit $status
