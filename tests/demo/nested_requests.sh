#!/usr/bin/env bash
# Checks that the front's traps (the file given, as run.sh sources it) lose no stop request when
# a second signal comes while a trap runs: for each pair of signals, the first is sent, and the
# second is sent before the K-th command that the first one's trap runs, for every K (a DEBUG
# trap counts the commands), so the nested trap runs at every point of the other. A stand-in
# for the run counts what reaches it: at least one request every time, the kind of the first.
# Prints a line for each case; exits 0 when none was lost, 1 otherwise.
set -u
FILE=$1
TMP=$(mktemp -d) || exit 1
trap 'rm -rf "$TMP"' EXIT

# One case: signals FIRST and SECOND, the second before the trap's K-th command (0: not sent).
# Prints how many commands the trap ran, then what the stand-in got.
one_case() (
  local first=$1 second=$2 k=$3 got=$TMP/got.$1.$2.$3
  : > "$got"
  # The stand-in: writes each request it gets, one a line.
  bash -c 'for s in HUP TERM USR1; do trap "echo $s >> \"$0\"" $s; done; echo ready >> "$0"
           while :; do sleep 0.05; done' "$got" </dev/null >/dev/null 2>&1 &
  local standin=$!
  local waited=0
  until grep -q ready "$got"; do sleep 0.01; waited=$((waited + 1)); [ "$waited" -lt 3000 ] || break; done
  source "$FILE"
  WORK=$standin
  READY=1
  N=0 INSIDE=0
  set -T
  trap '[ "$INSIDE" = 0 ] || { N=$((N + 1)); [ "$N" != "$k" ] || kill -s '"$second"' $BASHPID; }' DEBUG
  INSIDE=1
  kill -s "$first" $BASHPID
  INSIDE=0
  trap - DEBUG
  # What reached the stand-in (signals from one process to another take a moment).
  waited=0
  until [ "$(grep -vc ready "$got")" -ge 1 ] || [ "$waited" -ge 500 ]; do sleep 0.01; waited=$((waited + 1)); done
  sleep 0.05
  echo "$N $(grep -v ready "$got" | sort -u | tr '\n' ' ')"
  # (It takes the request signals: only SIGKILL ends it.)
  kill -KILL "$standin" 2>/dev/null
  wait "$standin" 2>/dev/null
)

# What the run gets for a request by signal S.
handed() { case "$1" in INT) echo USR1 ;; *) echo "$1" ;; esac; }

lost=0 cases=0
for pair in "HUP HUP" "HUP TERM" "HUP INT" "INT HUP" "TERM HUP"; do
  set -- $pair
  # How many commands the first signal's trap runs when nothing comes meanwhile.
  read -r n _ < <(one_case "$1" "$2" 0)
  for ((k = 1; k <= n; k++)); do
    read -r _ got < <(one_case "$1" "$2" "$k")
    cases=$((cases + 1))
    case " $got " in
      *" $(handed "$1") "*) echo "$1 then $2 before command $k of $n: the run got ${got:-nothing}" ;;
      *) lost=$((lost + 1)); echo "$1 then $2 before command $k of $n: LOST (the run got ${got:-nothing})" ;;
    esac
  done
done
echo "$cases cases, $lost lost"
[ "$lost" = 0 ]
