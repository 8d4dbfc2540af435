#!/usr/bin/env bash
# Sets up one monitoring location in a folder and runs the whole chain on this machine for a
# while: certificates (a root and the location's server certificate, made with openssl) and the
# control program's user file; location settings and a record configuration over the PMR446
# band (16 channels of 12.5 kHz) with a power-level event on channel 5; then the control program
# OndaroControl (its TLS server listens on port 50394 of every interface; the desk programs here
# reach it at 127.0.0.1), which starts the recorder on the attached RTL-SDR receiver or, when
# none is attached, on the simulated receiver with a few carriers. With a display ($DISPLAY) it
# also opens the steward OndaroSteward on that location and the viewer following the live
# monitor file; without one it says which commands would. At the end (or at Ctrl-C, SIGTERM, or
# SIGHUP when its terminal is closed) it stops the recorder, lets the viewer store the closed
# file to its end, stops the rest, says where the monitor files are and what they hold, and
# compares what the viewer stored with them.
# The exit code is 0 when the chain ran without a fault until its time was up or Ctrl-C (or
# SIGTERM, SIGHUP), and the viewer stored all of it; 1 otherwise - also when nothing was recorded
# (Ctrl-C before the control program had started, or before the recorder had written a
# measurement), and when another run holds the folder (it is named, the folder left as it is);
# 2 for a wrong option.
# (Under xvfb-run in a terminal, a Ctrl-C reaches xvfb-run too, which then ends with 130 once the
# script has ended: the shell sees 130; the script's last lines say so.)
#
#   ./run.sh [--seconds N] [--dir FOLDER] [--sim]
#     --seconds N   how long the chain runs (default 60); Ctrl-C ends it earlier
#     --dir FOLDER  the location's folder (default ./ondaro-demo)
#     --sim         use the simulated receiver even when a real one is attached

# This part checks the options, claims the folder, installs what is missing and then only hands
# the stop requests on: the run itself (scripts/run-work.sh) runs in a session of its own, where
# no terminal signal reaches it. While the run goes, this part runs no command of its own in the
# foreground and waits for the run with "wait" alone, so a Ctrl-C, SIGTERM or SIGHUP can come at
# any moment and is never lost: each one interrupts that wait, and its trap hands it to the run
# as one stop request (Ctrl-C as SIGUSR1, SIGTERM as it is, the first SIGHUP as it is - a closed
# terminal sends more than one, the later ones are not passed on).
set -uo pipefail
# The script's own folder, also when it is called through a symbolic link.
cd "$(dirname "$(readlink -f "$0")")" || exit 1
ROOT=$(pwd)
# The packages the programs need (installed below when missing).
source ./scripts/deps.sh

# A wrong option: the reason, exit code 2.
wrong() { echo "$1 (see --help)" >&2; exit 2; }
SECONDS_TO_RUN=60
DIR=./ondaro-demo
FORCE_SIM=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) [ $# -ge 2 ] || wrong "--seconds needs a number"; SECONDS_TO_RUN=$2; shift 2 ;;
    --seconds=*) SECONDS_TO_RUN=${1#*=}; shift ;;
    --dir) [ $# -ge 2 ] || wrong "--dir needs a folder"; DIR=$2; shift 2 ;;
    --dir=*) DIR=${1#*=}; shift ;;
    --sim) FORCE_SIM=1; shift ;;
    -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) wrong "unknown option: $1" ;;
  esac
done
case "$SECONDS_TO_RUN" in ''|*[!0-9]*) wrong "--seconds needs a whole number" ;; esac
# A decimal number, leading zeros and all ("08" is 8 s, "010" 10 s).
SECONDS_TO_RUN=${SECONDS_TO_RUN#"${SECONDS_TO_RUN%%[!0]*}"}
SECONDS_TO_RUN=${SECONDS_TO_RUN:-0}
[ ${#SECONDS_TO_RUN} -le 9 ] || wrong "--seconds needs a whole number of at most 9 digits"
[ -n "$DIR" ] || wrong "--dir needs a folder"
case "$DIR" in *'"'*|*'\'*) wrong "the folder name must not hold '\"' or '\\': $DIR" ;; esac
# The tests run this script on the programs they have built, on a port of their own (see
# scripts/run-work.sh): ONDARO_DEMO_BUILD=FOLDER, ONDARO_DEMO_PORT=N.
case "${ONDARO_DEMO_PORT:-50394}" in ''|*[!0-9]*) wrong "ONDARO_DEMO_PORT needs a port number" ;; esac
if [ -n "${ONDARO_DEMO_BUILD:-}" ] && [ ! -d "$ONDARO_DEMO_BUILD" ]; then
  wrong "ONDARO_DEMO_BUILD needs a build folder: $ONDARO_DEMO_BUILD"
fi
for tool in flock setsid; do
  command -v "$tool" >/dev/null 2>&1 || { echo "run.sh needs $tool (Debian package util-linux)" >&2; exit 1; }
done

# The folder, claimed before anything in it is written: a lock on FOLDER/.run.lock (flock), held
# by this script and inherited by everything the run starts (the control program, its recorder,
# the desk programs), so that the folder stays claimed while any of them lives - also a recorder
# left running when its run was killed. A second run on the folder names who holds it and ends
# with 1, touching nothing.
if [ -e "$DIR" ] && [ ! -d "$DIR" ]; then wrong "--dir: $DIR is not a folder"; fi
mkdir -p -- "$DIR" 2>/dev/null || wrong "--dir: the folder $DIR cannot be made"
DIR=$(cd -- "$DIR" && pwd) || wrong "--dir: the folder $DIR cannot be entered"
case "$DIR" in *'"'*|*'\'*) wrong "the folder name must not hold '\"' or '\\': $DIR" ;; esac
LOCK=$DIR/.run.lock
{ exec 9>>"$LOCK"; } 2>/dev/null || wrong "--dir: nothing can be written in the folder $DIR"
if ! flock -n 9; then
  exec 9>&-
  # Who holds it: the processes with the lock file open.
  holders=""
  seen=" "
  while read -r fd target; do
    [ "$target" = "$LOCK" ] || continue
    p=${fd#/proc/}; p=${p%%/*}
    case "$seen" in *" $p "*) continue ;; esac
    seen="$seen$p "
    name=""
    read -r name 2>/dev/null < "/proc/$p/comm"
    # This script and its run are bash by name.
    case "$(tr '\0' ' ' < "/proc/$p/cmdline" 2>/dev/null)" in *run.sh\ *|*/run-work.sh\ *) name=run.sh ;; esac
    holders="${holders:+$holders, }${name:-?} (process $p)"
    count=$((${count:-0} + 1))
  done < <(find /proc/[0-9]*/fd -maxdepth 1 -type l -printf '%p %l\n' 2>/dev/null)
  verb="holds"
  [ "${count:-0}" -le 1 ] || verb="hold"
  echo "The folder $DIR is in use by another run: ${holders:-a process of another user} $verb it" >&2
  echo "(its lock $LOCK). Stop that run (or the programs named) first, or give this one another" >&2
  echo "folder (--dir FOLDER). Nothing in the folder was touched." >&2
  exit 1
fi

# What is missing is installed here, in the foreground, as the terminal may ask for a password.
if [ -z "${ONDARO_DEMO_BUILD:-}" ] && [ -n "$(ondaro_missing_deps)" ]; then
  ondaro_install_deps || { echo "What is missing could not be installed." >&2; exit 1; }
fi

# The run's exit code, also written by the run into this file as it ends.
STATUS_FILE=$DIR/.run.exit
rm -f "$STATUS_FILE"
WORK=""        # the run's process id
READY=0        # 1 once the run has set up its traps (it says so with SIGUSR2)
PENDING=()     # requests that came before
HUPS=0
request() {
  if [ "$READY" = 1 ] && [ -n "$WORK" ]; then
    kill -s "$1" "$WORK" 2>/dev/null
  else
    PENDING+=("$1")
  fi
}
# Hands on what came before the run was ready (a request handed on twice at once is one).
flush() {
  local held=("${PENDING[@]}") sig
  PENDING=()
  for sig in "${held[@]}"; do kill -s "$sig" "$WORK" 2>/dev/null; done
}
trap 'request USR1' INT
trap 'request TERM' TERM
trap 'HUPS=$((HUPS + 1)); [ "$HUPS" -gt 1 ] || request HUP' HUP
trap 'READY=1; [ -z "$WORK" ] || flush' USR2
# This part writes nothing while the run goes; a closed output is the run's to tell (a trap, not
# an ignored signal, which the run would inherit and could not trap).
trap ':' PIPE
# Started without job control: it begins with SIGINT ignored, and setsid makes it the leader of
# a session of its own (no fork: it is not a process group leader).
ONDARO_RUN_FRONT=$$ ONDARO_RUN_PARENT=$PPID ONDARO_RUN_STATUS=$STATUS_FILE \
  setsid bash "$ROOT/scripts/run-work.sh" "$SECONDS_TO_RUN" "$DIR" "$FORCE_SIM" &
WORK=$!
# Job control from here on: bash then waits without swapping its SIGINT handler in and out,
# which a Ctrl-C coming at that moment could leave behind in a state that resends it for ever.
set -m
status=""
while :; do
  [ "$READY" = 0 ] || [ ${#PENDING[@]} = 0 ] || flush
  unset ENDED
  wait -p ENDED "$WORK"
  status=$?
  [ "${ENDED:-}" = "$WORK" ] && break
  # 127: bash has no status of the run (any more); otherwise a trap cut the wait short.
  if [ "$status" = 127 ]; then status=""; break; fi
done
# The run writes its exit code as it ends; its status as bash reaped it decides, the file where
# that status was lost.
written=""
read -r written 2>/dev/null < "$STATUS_FILE"
rm -f "$STATUS_FILE"
if [ -z "$status" ]; then
  case "$written" in
    [0-9]|[0-9][0-9]|[0-9][0-9][0-9]) echo "   (the run's exit status was lost; it wrote $written as it ended)" >&2; exit "$written" ;;
  esac
  echo "== the run's exit status was lost, and it wrote none: it did not end in order (exit code 1) ==" >&2
  exit 1
fi
if [ "$status" -gt 128 ] && [ -z "$written" ]; then
  echo "== the run (process $WORK) was ended by signal $((status - 128)) before it could end in order (exit code 1) ==" >&2
  exit 1
fi
exit "$status"
