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
# Command substitutions are written with backquotes, never as "$(...)": bash parses a "$(...)"
# anew each time it expands it, and a trap that runs during that parse is lost (bash 5.2 says
# "unexpected EOF while looking for matching `)'" and runs neither the trap nor the substitution).
# While the run goes, this part forks nothing in the foreground at all (a Ctrl-C would end it).
set -uo pipefail
# The script's own folder, also when it is called through a symbolic link.
SELF=`readlink -f "$0"`
cd "${SELF%/*}" || exit 1
ROOT=$PWD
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
DIR=`cd -- "$DIR" && pwd` || wrong "--dir: the folder $DIR cannot be entered"
case "$DIR" in *'"'*|*'\'*) wrong "the folder name must not hold '\"' or '\\': $DIR" ;; esac
LOCK=$DIR/.run.lock
# What names the lock file in the kernel's lock lines ("MAJOR:MINOR:INODE", the device in hex as
# they write it), in LOCK_ID: taken from the lock line of this script's own opening when it holds
# the lock; otherwise from what the kernel tells of that opening (the mount it is on, whose
# device /proc/self/mountinfo gives, and its inode). Only /proc is read: the lock file is the one
# file looked at (by inode alone, with stat, on a kernel that does not tell it). Empty when it
# cannot be told.
lock_id() {
  local line word mount="" inode="" id parent device
  LOCK_ID=""
  while IFS= read -r line; do
    case "$line" in
      lock:*" FLOCK "*)
        for word in $line; do case "$word" in *:*:*) LOCK_ID=$word; return 0 ;; esac; done ;;
      mnt_id:*) mount=${line#mnt_id:}; mount=${mount//[!0-9]/} ;;
      ino:*) inode=${line#ino:}; inode=${inode//[!0-9]/} ;;
    esac
  done 2>/dev/null < "/proc/$$/fdinfo/9"
  [ -n "$inode" ] || inode=`stat -L -c %i -- "$LOCK" 2>/dev/null`
  [ -n "$mount" ] && [ -n "$inode" ] || return 0
  while read -r id parent device line; do
    [ "$id" = "$mount" ] || continue
    case "$device" in
      [0-9]*:[0-9]*) printf -v LOCK_ID '%02x:%02x:%s' "${device%%:*}" "${device#*:}" "$inode" ;;
    esac
    return 0
  done 2>/dev/null < /proc/self/mountinfo
}
# Whether the open file whose fdinfo is given holds the folder's lock: the kernel lists a flock
# on the lock file (LOCK_ID) with this very opening (the one the run.sh that took the lock opened,
# inherited by everything its run started), not merely one that opened the file. Only the fdinfo
# is read: the file behind it is not looked at, whatever file system it is on.
holds_lock_at() {
  local info="" line
  read -r -d '' info 2>/dev/null < "$1"
  case "$info" in *"lock:"*" FLOCK "*" $LOCK_ID "*) ;; *) return 1 ;; esac
  while IFS= read -r line; do
    case "$line" in lock:*" FLOCK "*" $LOCK_ID "*) return 0 ;; esac
  done 2>/dev/null < "$1"
  return 1
}
# Whether process ID holds the folder's lock.
holds_lock() {
  local fd
  for fd in "/proc/$1/fdinfo/"*; do holds_lock_at "$fd" && return 0; done
  return 1
}
# The processes that hold the lock of the folder, in HOLDERS as "ID PARENT NAME" lines. The lock
# is known by the lock file, as the kernel names it in each lock line, never by the process id
# those lines hold (the short-lived flock that took it, whose id a container's /proc shows as 0,
# or as another process's once the number is given again). What this script started itself
# holds no lock (its jobs close it), but what it adopted does: as the first process of a
# container it becomes the parent of what its killed run left. Left out: this script, a process
# that ends during the search, and processes of other users, whose fdinfo cannot be read.
# Builtins only, reading /proc alone: the search forks nothing and waits on no file system, and
# a stop request's trap runs between its steps.
lock_holders() {
  local fd p stat parent name args seen=" "
  HOLDERS=""
  [ -n "$LOCK_ID" ] || return 0
  for fd in /proc/[0-9]*/fdinfo/*; do
    p=${fd#/proc/}; p=${p%%/*}
    [ "$p" != "$$" ] || continue
    case "$seen" in *" $p "*) continue ;; esac
    holds_lock_at "$fd" || continue
    IFS= read -r stat 2>/dev/null < "/proc/$p/stat" || continue
    name=${stat#*(}; name=${name%) *}
    # The fields after the name (which is in parentheses and may hold anything): state, parent.
    parent=${stat##*) }; parent=${parent#* }; parent=${parent%% *}
    seen="$seen$p "
    # This script and its run are bash by name.
    args=()
    mapfile -d '' -t args 2>/dev/null < "/proc/$p/cmdline"
    case " ${args[*]} " in *run.sh\ *|*/run-work.sh\ *) name=run.sh ;; esac
    HOLDERS="$HOLDERS${HOLDERS:+$'\n'}$p $parent $name"
  done
}
# "NAME (process ID), ..." of such lines, in HOLDERS_TEXT.
holders_text() {
  local p parent name
  HOLDERS_TEXT=""
  while read -r p parent name; do [ -z "$p" ] || HOLDERS_TEXT="${HOLDERS_TEXT:+$HOLDERS_TEXT, }$name (process $p)"; done <<<"$1"
}
# A lock file that is not a file (a folder, a pipe) can be neither written nor locked.
if [ -e "$LOCK" ] && [ ! -f "$LOCK" ]; then
  wrong "--dir: $LOCK, where ./run.sh keeps the folder's lock, is not a file; remove it, or give another folder"
fi
{ exec 9>>"$LOCK"; } 2>/dev/null || wrong "--dir: nothing can be written in the folder $DIR"
if ! flock -n 9; then
  # Who holds it (the search keeps the file open: it is the file it looks for).
  lock_id
  lock_holders
  exec 9>&-
  count=0
  [ -z "$HOLDERS" ] || while read -r _; do count=$((count + 1)); done <<<"$HOLDERS"
  verb="holds"
  [ "$count" -le 1 ] || verb="hold"
  holders_text "$HOLDERS"
  echo "The folder $DIR is in use by another run: ${HOLDERS_TEXT:-a process of another user} $verb it" >&2
  echo "(its lock $LOCK). Stop that run (or the programs named) first, or give this one another" >&2
  echo "folder (--dir FOLDER). Nothing in the folder was touched." >&2
  exit 1
fi
# The lock as the kernel names it: what the run leaves holding it is told by it.
lock_id

# What is missing is installed here, in the foreground, as the terminal may ask for a password.
if [ -z "${ONDARO_DEMO_BUILD:-}" ] && [ -n "`ondaro_missing_deps`" ]; then
  ondaro_install_deps || { echo "What is missing could not be installed." >&2; exit 1; }
fi

# The run's exit code, also written by the run into this file as it ends.
STATUS_FILE=$DIR/.run.exit
rm -f "$STATUS_FILE"
# Runs a command as a job in the background (which neither takes the terminal nor holds the
# folder's lock) and waits for it, or less when a trap runs.
in_background() {
  "$@" 9>&- </dev/null &
  wait "$!" 2>/dev/null
}
# Waits S seconds, or less when a trap runs.
nap() { in_background sleep "$1"; }
# The signals' names by their numbers (for the words on how the run ended), read now: while the
# run goes, a Ctrl-C would end any command this part started in the foreground.
SIGNAL_NAME=()
for word in `kill -l`; do
  case "$word" in *')') n=${word%)} ;; SIG*) SIGNAL_NAME[n]=${word#SIG} ;; esac
done
source "$ROOT/scripts/run-front-requests.sh"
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
STOP_SAID=0    # 1 once a stop of the run was told
while :; do
  [ "$READY" = 0 ] || flush
  unset ENDED
  # (Quiet: bash would tell a run ended by a signal in words of its own; this script tells it.)
  wait -p ENDED "$WORK" 2>/dev/null
  status=$?
  if [ "${ENDED:-}" = "$WORK" ]; then
    case "$status" in
      [0-9]|[0-9][0-9]|[0-9][0-9][0-9]) ;;
      # Not a status: a trap cut the wait short just as bash reaped the run, and the run's status
      # was lost with it (bash answers so from then on).
      *) status=""; break ;;
    esac
    # With job control a wait also ends when the run is stopped (a stop signal ends no process):
    # it has not ended. This script waits until it goes on (and says so once a stop); a request
    # lets it go on.
    name=""
    [ "$status" -le 128 ] || name=${SIGNAL_NAME[status - 128]:-}
    case "$name" in
      STOP|TSTP|TTIN|TTOU)
        if [ "$STOP_SAID" = 0 ] && run_stopped; then
          STOP_SAID=1
          echo "   (the run, process $WORK, was stopped by signal $((status - 128)) (SIG$name): ./run.sh waits" >&2
          echo "   until it goes on - kill -CONT $WORK -; a Ctrl-C lets it go on and end in order)" >&2
        fi
        nap 0.5
        run_stopped || STOP_SAID=0
        continue ;;
    esac
    break
  fi
  # 127: bash has no status of the run (any more); otherwise a trap cut the wait short.
  if [ "$status" = 127 ]; then status=""; break; fi
done
RUN_PID=$WORK
# Reaped: its id may be another's now, and nothing is handed on any more.
WORK=""
# The run writes its exit code as it ends, after its last line, which states it: that code is
# the exit code. Where it wrote none, it did not end in order.
written=""
read -r written 2>/dev/null < "$STATUS_FILE"
in_background rm -f "$STATUS_FILE"
case "$written" in
  [0-9]|[0-9][0-9]|[0-9][0-9][0-9]) exit "$written" ;;
esac
if [ -n "$status" ] && [ "$status" -le 128 ]; then
  exit "$status"
fi
# The run ended without ending in order: killed (SIGKILL, or a signal it does not take), or its
# status lost and nothing written. What it left running in the folder - the processes that hold
# the lock this script took, inherited from the run (the control program, its recorder, the desk
# programs, a step of the set-up) - is stopped here, by their ids: SIGTERM first to those none of
# the others started (the control program stops its recorder in order), then to what is left,
# each with a bounded wait; SIGKILL only as the last resort.
if [ -n "$status" ]; then
  name=${SIGNAL_NAME[status - 128]:-}
  how="was ended by signal $((status - 128))${name:+ (SIG$name)} before it could end in order"
else
  how="ended without ending in order (its exit status was lost, and it wrote none)"
fi
# " ID ID ... " of holder lines, in IDS.
holder_ids() {
  local p rest
  IDS=" "
  while read -r p rest; do [ -z "$p" ] || IDS="$IDS$p "; done <<<"$1"
}
# The clock, in microseconds, in NOW (without a command).
now_us() { NOW=${EPOCHREALTIME//[!0-9]/}; }
# Stops what holds the lock: the holders none of the others started, then what is left (SIGTERM,
# a wait of 30 s and then of 20 s, timed by the clock, ended early once all it was sent to have
# let the lock go), SIGKILL as the last resort (10 s). Each round acts on the holders found anew.
stop_left() {
  local round sig seconds left p parent name targets still deadline wait
  for round in 1 2 3; do
    lock_holders
    left=$HOLDERS
    [ -n "$left" ] || return 0
    holder_ids "$left"
    targets=()
    while read -r p parent name; do
      [ "$round" != 1 ] || case "$IDS" in *" $parent "*) continue ;; esac
      targets+=("$p")
    done <<<"$left"
    case $round in
      1) sig=TERM seconds=30 ;;
      2) sig=TERM seconds=20 ;;
      3) sig=KILL seconds=10; holders_text "$left"; echo "   $HOLDERS_TEXT did not end in time; killed" >&2 ;;
    esac
    kill -s "$sig" "${targets[@]}" 2>/dev/null
    now_us
    deadline=$((NOW + seconds * 1000000))
    while :; do
      still=0
      for p in "${targets[@]}"; do holds_lock "$p" && { still=1; break; }; done
      [ "$still" = 1 ] || break
      now_us
      wait=$((deadline - NOW))
      [ "$wait" -gt 0 ] || break
      [ "$wait" -le 250000 ] || wait=250000
      printf -v wait '0.%06d' "$wait"
      nap "$wait"
    done
  done
}
lock_holders
if [ -z "$HOLDERS" ]; then
  echo "== the run (process $RUN_PID) $how; it left nothing running (exit code 1) ==" >&2
  exit 1
fi
holders_text "$HOLDERS"
echo "   the run (process $RUN_PID) $how; it left running in the folder" >&2
echo "   $DIR (holding its lock): $HOLDERS_TEXT; ./run.sh stops them" >&2
stop_left
lock_holders
if [ -n "$HOLDERS" ]; then
  holders_text "$HOLDERS"
  echo "== the run $how; still running in the folder: $HOLDERS_TEXT (exit code 1) ==" >&2
else
  echo "== the run $how; ./run.sh stopped what it left running (exit code 1) ==" >&2
fi
exit 1
