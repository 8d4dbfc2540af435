#!/usr/bin/env bash
# The run of ./run.sh (which see): started by it, after it has checked the options and claimed
# the folder, as the leader of a session of its own, with the folder's lock inherited:
#   run-work.sh SECONDS FOLDER SIM
# No terminal signal reaches this session. ./run.sh hands each stop request on: a Ctrl-C as
# SIGUSR1, SIGTERM, and the first SIGHUP of a closed terminal; once this script's traps are set
# it says so with SIGUSR2 to ./run.sh, which holds the requests back until then. The exit code is
# also written to the file ONDARO_RUN_STATUS as the script ends.
set -euo pipefail
SELF=`readlink -f "$0"`
cd "${SELF%/*}/.."
ROOT=$PWD
SECONDS_TO_RUN=$1
DIR=$2
FORCE_SIM=$3

# A stop request (a Ctrl-C, SIGTERM or SIGHUP handed on by ./run.sh) asks for the end at any
# moment: the script stops what it started in its order, says where everything is and what the
# monitor files hold, gives its verdict and ends with the exit code of ./run.sh. A further request
# while it ends cuts the wait for the viewer short, nothing else. The script acts on requests
# where it waits: its waits for programs, for time to pass and for the longer steps of the
# set-up (the build, openssl, the receiver search) are waits on jobs in the background, which a
# request's trap interrupts; its other commands are short. SIGINT does not reach it (it is
# ignored here and in what it starts: the programs run in process groups of their own, see
# launch).
STOP=0          # 1 once the end was asked for
STOP_WHY=""     # "Ctrl-C", "SIGTERM" or "SIGHUP"
HURRY=0         # 1 once a request came while the script ends
HURRY_WHY=""
ENDING=0        # 1 once the script ends (its time was up, or a request came)
REQUESTS=0      # how many requests came: tells a "wait" cut short by one from a program's end
STOP_AT=0       # when the end was asked for (microseconds)
on_request() {
  local now=${EPOCHREALTIME/[.,]/}
  REQUESTS=$((REQUESTS + 1))
  # Requests that come together (a SIGTERM and a Ctrl-C within a quarter of a second, a burst of
  # Ctrl-Cs) are one request: only a later one asks for more.
  [ "$STOP" = 0 ] || [ $((now - STOP_AT)) -ge 250000 ] || return 0
  if [ "$ENDING" = 1 ]; then
    HURRY=1
    HURRY_WHY=$1
  elif [ "$STOP" = 0 ]; then
    STOP=1
    STOP_WHY=$1
    STOP_AT=$now
  fi
}
# Command substitutions are written with backquotes, never as "$(...)": bash parses a "$(...)" anew
# each time it expands it, and a request whose trap runs during that parse is lost (bash 5.2 says
# "unexpected EOF while looking for matching `)'" and runs neither the trap nor the substitution).
trap 'on_request Ctrl-C' USR1
trap 'on_request SIGTERM' TERM
trap 'on_request SIGHUP' HUP
trap '' INT
# Output into a pipe whose reader has gone (Ctrl-C ends "./run.sh | tee run.log" as well): the
# script ends in order all the same, instead of dying of the first line it writes, and says the
# rest on its error output (the terminal, as a rule) rather than failing to write each line.
trap 'exec 1>&2; on_request "its output closed"' PIPE
# The exit code, also for ./run.sh should bash lose the status (see run.sh).
leave() {
  printf '%s\n' "$1" > "$ONDARO_RUN_STATUS" 2>/dev/null || true
  exit "$1"
}
# From here on ./run.sh hands the requests on.
[ -z "${ONDARO_RUN_FRONT:-}" ] || kill -USR2 "$ONDARO_RUN_FRONT" 2>/dev/null || true
# The program that started the script (a shell, xvfb-run).
SCRIPT_PARENT=${ONDARO_RUN_PARENT:-$PPID}
SCRIPT_PARENT_NAME=""
read -r SCRIPT_PARENT_NAME 2>/dev/null < "/proc/$SCRIPT_PARENT/comm" || true
PARENT_INTERRUPTED=0 # 1 once the Ctrl-C is known to have reached xvfb-run, which runs the script
# What the script is doing, for the words at an early end.
STEP="starting"
DIR_READY=0     # the location's folder is set up
CHAIN=0         # the control program has started: the chain runs
CONTROL_PID=""
STEWARD_PID=""
VIEWER_PID=""
# Ends the script where it stands when the end was asked for (the ending is finish, below).
stop_if_asked() { [ "$STOP" = 0 ] || exit 1; }
# The current time, seconds since 1970 (without a command).
now_s() { printf -v NOW '%(%s)T' -1; }
# Waits S seconds, or less when a request comes: a wait on a job in the background, which a
# request's trap interrupts (the job holds no file of the run open).
nap() {
  sleep "$1" 9>&- </dev/null &
  wait "$!" 2>/dev/null || true
}
# Runs a command of the set-up as a job in the background, in a process group of its own, and
# waits for it; a request ends it (SIGTERM to its group, SIGKILL after 10 s) and the wait. Its
# exit status in RAN (128 + the signal's number when a signal ended it; 1 when it was lost).
background_step() {
  local pid deadline left
  set -m
  "$@" </dev/null &
  pid=$!
  set +m
  while [ "$STOP" = 0 ]; do
    wait_job "$pid"
    case "$JOB_DONE" in
      1) RAN=$JOB_STATUS; return 0 ;;
      2) RAN=1; return 0 ;;
    esac
  done
  kill -TERM -- "-$pid" 2>/dev/null || true
  now_s
  deadline=$((NOW + 10))
  while left=`group_left "$pid"`; [ -n "$left" ]; do
    now_s
    [ "$NOW" -lt "$deadline" ] || { kill -KILL -- "-$pid" 2>/dev/null || true; break; }
    nap 0.2
  done
  reap "$pid"
  RAN=${REAPED:-1}
}
# Starts a program in the background (its output to the file named first) in a process group
# of its own, which it leads: what it starts in turn (the control program's recorder, the
# recorder's event commands) belongs to that group, whose id is the program's own. So the script
# can end what a program left running by the id it holds, never by a name it looks for. The
# program keeps SIGINT ignored and reads nothing from the terminal. Its id in LAUNCHED.
launch() {
  local out=$1
  shift
  set -m
  ( trap '' INT; exec "$@" ) >"$out" 2>&1 </dev/null &
  LAUNCHED=$!
  set +m
}
# Before the last line: a Ctrl-C in the terminal of "xvfb-run ./run.sh" reaches xvfb-run too,
# which waits for the script and then ends as a Ctrl-C ends a shell script, with 130, whatever the
# script's exit code: the shell sees 130. The script says so where the Ctrl-C is known to have
# reached xvfb-run's process group (its X server ended).
parent_note() {
  [ "$PARENT_INTERRUPTED" = 1 ] || return 0
  echo "   xvfb-run (process $SCRIPT_PARENT), which runs this script, got the Ctrl-C too: once the script has ended it" >&2
  echo "   ends with 130, and that is what the shell sees, not the script's exit code below" >&2
}
# Ends a program we started: SIGTERM, a bounded wait (WAITS half seconds), SIGKILL only as the
# last resort. A request can cut a nap short, never the wait as a whole.
stop_program() {
  local pid=$1 name=$2 waits=$3 deadline
  [ -n "$pid" ] || return 0
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null
  now_s
  deadline=$((NOW + waits / 2))
  while kill -0 "$pid" 2>/dev/null; do
    now_s
    [ "$NOW" -lt "$deadline" ] || break
    nap 0.5
  done
  kill -0 "$pid" 2>/dev/null || return 0
  echo "   $name did not end in time; killed" >&2
  kill -KILL "$pid" 2>/dev/null
}
# One wait for a job of ours: JOB_DONE=1 and its status in JOB_STATUS (128 + the signal's number
# when a signal ended it) when "wait -p" named it; 0 when a request's trap cut the wait short (the
# job may still run); 2 when bash has no status of it (not a child of ours, or its status lost).
wait_job() {
  local status
  unset WAITED_PID
  wait -p WAITED_PID "$1" 2>/dev/null && status=0 || status=$?
  if [ "${WAITED_PID:-}" = "$1" ]; then
    case "$status" in
      [0-9]|[0-9][0-9]|[0-9][0-9][0-9]) JOB_DONE=1; JOB_STATUS=$status ;;
      # Not a status (-1): a request's trap cut the wait short just as bash reaped the job, and
      # its status was lost with it (every later wait answers so at once).
      *) JOB_DONE=2 ;;
    esac
  elif [ "$status" = 127 ]; then
    JOB_DONE=2
  else
    JOB_DONE=0
  fi
}
# The exit status of a program we started, once it has ended, in REAPED - read only from the
# program itself: a status counts only where "wait -p" named the program. REAPED_LOST=1 (REAPED
# empty) where bash has none of it, or its wait keeps answering without naming it and without a
# request's trap having run while the program is gone: the caller then says so and judges by
# what the program left (its log), never as a success by itself.
reap() {
  local pid=$1 seen idle=0
  REAPED=""
  REAPED_LOST=0
  while :; do
    seen=$REQUESTS
    wait_job "$pid"
    case "$JOB_DONE" in
      1) REAPED=$JOB_STATUS; return 0 ;;
      2) REAPED_LOST=1; return 0 ;;
    esac
    [ "$REQUESTS" = "$seen" ] || continue # a request's trap ran: the program may still run
    idle=$((idle + 1))
    [ "$idle" -ge 20 ] || continue
    kill -0 "$pid" 2>/dev/null || { REAPED_LOST=1; return 0; }
    nap 0.2
  done
}
# How a program ended, from its status (reap), in ENDED_HOW.
ended_how() {
  local code=$1 sig=""
  [ "$code" -le 128 ] || sig=`kill -l "$code" 2>/dev/null` || sig=""
  if [ -n "$sig" ]; then
    ENDED_HOW="ended by signal $((code - 128)) (SIG$sig)"
  else
    ENDED_HOW="ended with exit code $code"
  fi
}
# The processes that still run in the process group of a program we launched, once it has
# ended (what it started and left behind), as "ID NAME" lines.
group_left() (
  trap '' INT
  for f in /proc/[0-9]*/stat; do
    IFS= read -r line 2>/dev/null < "$f" || continue
    # The fields after the name (which is in parentheses and may hold anything): state, parent
    # and process group.
    read -r state parent group rest <<<"${line##*) }"
    [ "$group" = "$1" ] && [ "$state" != Z ] || continue
    name=${line#*(}
    p=${f#/proc/}
    echo "${p%/stat} ${name%) *}"
  done
)
# "NAME (process ID), ..." of such lines, in LEFT_TEXT.
left_text() {
  local p n
  LEFT_TEXT=""
  while read -r p n; do LEFT_TEXT="${LEFT_TEXT:+$LEFT_TEXT, }$n (process $p)"; done <<<"$1"
}
# Ends what still runs in the process group of a program we launched that has ended: SIGTERM
# to the group, a bounded wait, SIGKILL only as the last resort.
stop_group() {
  local group=$1 waits=$2 deadline left
  [ -n "$group" ] || return 0
  left=`group_left "$group"`
  [ -n "$left" ] || return 0
  kill -TERM -- "-$group" 2>/dev/null
  now_s
  deadline=$((NOW + waits / 2))
  while left=`group_left "$group"`; [ -n "$left" ]; do
    now_s
    [ "$NOW" -lt "$deadline" ] || break
    nap 0.5
  done
  left=`group_left "$group"`
  [ -n "$left" ] || return 0
  echo "   what was left did not end in time; killed" >&2
  kill -KILL -- "-$group" 2>/dev/null
}
# Ends a program we launched and, once it has ended, what it left running in its group.
stop_launched() {
  local pid=$1 name=$2 waits=$3 left
  [ -n "$pid" ] || return 0
  stop_program "$pid" "$name" "$waits"
  reap "$pid"
  left=`group_left "$pid"`
  [ -n "$left" ] || return 0
  left_text "$left"
  echo "   $name left running: $LEFT_TEXT; the script stops it" >&2
  stop_group "$pid" "$waits"
}
# The monitor file the viewer follows, and its result database beside it.
VIEWER_FILE=""
viewer_db() { [ -z "$VIEWER_FILE" ] || echo "${VIEWER_FILE}db"; }
# The monitor files of this run, in the order of their names: those written since the control
# program started (the recorder writes every file under a new name, and opens one only with its
# first measurement).
# (The helpers below run in a subshell of their own, short commands a request waits for.)
run_files() (
  trap '' INT
  [ -f "$TMPD/started" ] || exit 0
  find "$RESULTS" -maxdepth 1 -name '*.mf' -newer "$TMPD/started" -printf '%f\n' 2>/dev/null | sort \
    | while read -r f; do echo "$RESULTS/$f"; done
)
# The files the viewer reads: the one it started on and the later ones of this run.
followed_files() (
  trap '' INT
  [ -n "$VIEWER_FILE" ] || exit 0
  first=${VIEWER_FILE##*/}
  run_files | while read -r f; do [[ "${f##*/}" < "$first" ]] || echo "$f"; done
)
# "MEASUREMENTS EVENTS" the monitor files named hold.
counts_of() (
  trap '' INT
  [ $# -gt 0 ] || { echo "0 0"; exit 0; }
  { "$BIN/OndaroMfDump" --events 0 "$@" 2>/dev/null || true; } | sed -n 's/^  records: //p' | tr ',' '\n' \
    | awk '$2 == "measurement" && NF == 2 { m += $1 } $2 == "event" && NF == 2 { e += $1 } END { print m + 0, e + 0 }'
)
# "MEASUREMENTS EVENTS" the files the viewer follows hold.
file_counts() (
  trap '' INT
  lines_of files followed_files
  counts_of "${files[@]}"
)
# "MEASUREMENTS EVENTS" the viewer's database holds (empty when it has none).
db_counts() (
  trap '' INT
  db=`viewer_db`
  [ -n "$db" ] && [ -s "$db" ] || exit 0
  tables=`sqlite3 -readonly -cmd ".timeout 5000" "$db" \
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'Measurement_*_Table' AND name NOT GLOB '*_Hour_Table'" \
    2>/dev/null` || exit 0
  sum="0"
  for t in $tables; do sum="$sum + (SELECT count(*) FROM $t)"; done
  sqlite3 -readonly -cmd ".timeout 5000" -separator ' ' "$db" "SELECT $sum, (SELECT count(*) FROM GeneralEvent_Table)" 2>/dev/null || true
)
# The viewer follows the closed file until it holds all of it, at most 60 s (the follow moves
# on to a next hourly file only after 10 s without new records); a further Ctrl-C ends the wait.
viewer_catch_up() {
  [ -n "$VIEWER_PID" ] && kill -0 "$VIEWER_PID" 2>/dev/null || return 0
  local want have deadline db
  db=`viewer_db`
  [ -f "$db" ] || return 0
  want=`file_counts`
  echo "   the viewer reads the closed files to their end (${want% *} measurements, ${want#* } events;"
  echo "   at most 60 s, Ctrl-C ends the wait)"
  now_s
  deadline=$((NOW + 60))
  while :; do
    have=`db_counts`
    [ -n "$have" ] && [ "$have" = "$want" ] && return 0
    kill -0 "$VIEWER_PID" 2>/dev/null || return 0
    [ "$HURRY" = 0 ] || { echo "   the wait for the viewer was ended ($HURRY_WHY)" >&2; return 0; }
    now_s
    [ "$NOW" -lt "$deadline" ] || break
    nap 0.5
  done
  echo "   the viewer did not store everything within 60 s" >&2
}
# The newest monitor file of this run: the one the recorder writes now.
live_file() (
  trap '' INT
  find "$RESULTS" -maxdepth 1 -name '*.mf' -newer "$TMPD/started" -printf '%T@ %p\n' 2>/dev/null \
    | sort -n | tail -1 | cut -d' ' -f2-
)
# The number of lines of a file (empty when it cannot be read).
line_count() ( trap '' INT; wc -l < "$1" 2>/dev/null )
# The lines a command writes, into the array named first (none when it writes nothing).
lines_of() {
  local out
  out=`"${@:2}"` || true
  if [ -n "$out" ]; then mapfile -t "$1" <<<"$out"; else mapfile -t "$1" </dev/null; fi
}

# Where the folders and logs are, and what the monitor files hold.
where_everything_is() {
  echo
  echo "== where everything is =="
  echo "   location folder    : $DIR (settings $INI, record configuration $RECCFG)"
  echo "   certificates       : $CERTS (root ca.crt), server $DIR/cert/sensorModul.crt"
  echo "   control program    : log $CONTROL_LOG, settings $CONTROL_HOME/config/Brannoc GmbH/OndaroControl/OndaroControl.ini"
  echo "   recorder           : log $LOG, errors $TMPD/OndaroRecord.err, status $STATUS"
  if [ -f "$DESK/steward.log" ]; then
    echo "   desk               : $DESK (steward settings, work folders, logs)"
    local answer
    answer=`grep -o "Msg:  <.*" "$DESK/steward.log" | tail -1 | sed 's/^Msg:  //'`
    [ -n "$answer" ] && echo "   the steward's last answer from the location: $answer"
  fi
  echo
  echo "== monitor files in $RESULTS =="
  if ls "$RESULTS"/*.mf >/dev/null 2>&1; then
    "$BIN/OndaroMfDump" "$RESULTS" | sed 's/^/   /'
  else
    echo "   none written"
  fi
}

# The first line of the end, an empty one. Where the reader of the output has gone (a Ctrl-C ends
# "./run.sh | tee run.log" too), the end is said on the error output, without a write error.
first_line() {
  echo 2>/dev/null || { exec 1>&2; echo; }
}
# The end of the script, whatever ends it: the time is up, a stop request (Ctrl-C, SIGTERM,
# SIGHUP) at any moment, a failed step. Once the chain has run: the programs stop in the order that loses nothing - the
# control program first, which stops the recorder (it writes its last records as it closes its
# file), then the viewer once it has stored the closed file to its end (a bounded wait that a
# further Ctrl-C ends), then the steward -, and the summary and the verdict follow.
finish() {
  local status=$1 why="" failed=0 code reasons=() files rm re recorded counts text="" r left what runs
  set +eu
  trap - EXIT
  ENDING=1
  if [ "$CHAIN" = 0 ]; then
    if [ "$STOP" = 0 ]; then
      # A step that failed has said why.
      stop_launched "$CONTROL_PID" OndaroControl 60
      leave "$status"
    fi
    first_line
    echo "== $STOP_WHY while $STEP: stopping (the chain had not started) =="
    stop_launched "$CONTROL_PID" OndaroControl 60
    if [ "$DIR_READY" = 1 ]; then
      where_everything_is
    elif [ -n "${BUILD_LOG:-}" ] && [ -f "$BUILD_LOG" ]; then
      echo "   the build's output so far: $BUILD_LOG"
    fi
    echo "== stopped ($STOP_WHY) before the control program had started: nothing was recorded (exit code 1) ==" >&2
    leave 1
  fi

  if ! kill -0 "$CONTROL_PID" 2>/dev/null; then
    failed=1
    reasons+=("the control program ended early")
    echo "   the control program ended early; its log:" >&2
    tail -n 20 "$CONTROL_LOG" | sed 's/^/   /' >&2
  fi
  first_line
  [ "$STOP" = 1 ] && why="$STOP_WHY; "
  echo "== ${why}stopping: the recorder, then the viewer once it has read to the end, then the steward =="
  stop_program "$CONTROL_PID" OndaroControl 60
  reap "$CONTROL_PID"
  code=$REAPED
  if [ "$REAPED_LOST" = 1 ]; then
    # Its status was lost: its log tells whether it ended in order (its last words as it ends).
    if grep -q ": Bye, bye\.\.\.$" "$CONTROL_LOG" 2>/dev/null; then
      code=0
      echo "   (the control program's exit status was lost; its log says it ended in order)" >&2
    else
      code=""
      failed=1
      reasons+=("the control program's exit status was lost, and its log does not say it ended in order")
      echo "   the control program's exit status was lost, and its log does not say it ended in order" >&2
    fi
  fi
  # What the control program started and left running (its recorder, should it end without
  # stopping it: its display gone, a crash, killed) is still in its process group.
  left=`group_left "$CONTROL_PID"`
  if [ "$code" = 0 ] && [ -z "$left" ]; then
    echo "   the control program ended (exit code 0) and stopped the recorder"
  elif [ "$code" = 0 ]; then
    echo "   the control program ended (exit code 0)"
  elif [ -n "$code" ]; then
    failed=1
    ended_how "$code"
    reasons+=("the control program $ENDED_HOW")
    echo "   the control program $ENDED_HOW" >&2
  fi
  if [ -n "$left" ]; then
    failed=1
    what="programs it started"
    grep -q " OndaroRecord$" <<<"$left" && what="the recorder"
    reasons+=("the control program left $what running")
    left_text "$left"
    echo "   the control program left $what running: $LEFT_TEXT; the script stops it" >&2
    stop_group "$CONTROL_PID" 60
  fi
  # Under xvfb-run in a terminal, Ctrl-C ends xvfb-run's X server as well, and what runs on it.
  if [ "$DISPLAY_UP" = 1 ] && grep -qs "X11 connection broke" "$CONTROL_LOG" "$DESK/viewer.log" "$DESK/steward.log"; then
    failed=1
    reasons=("the X server ended" "${reasons[@]}")
    echo "   the X server of display $DISPLAY ended (a Ctrl-C in the terminal of xvfb-run ends its X server" >&2
    echo "   too), and the programs on it ended with it; SIGTERM to the script alone, or --seconds, ends such a" >&2
    echo "   run in order" >&2
    [ "$STOP_WHY" = Ctrl-C ] && [ "$SCRIPT_PARENT_NAME" = xvfb-run ] && kill -0 "$SCRIPT_PARENT" 2>/dev/null && PARENT_INTERRUPTED=1
  fi
  viewer_catch_up
  stop_launched "$VIEWER_PID" OndaroViewer 20
  stop_launched "$STEWARD_PID" OndaroSteward 20
  grep -h "^Message" "$STATUS" 2>/dev/null | sed 's/^Message=/   last status: /'
  where_everything_is
  # Whether anything was recorded: the monitor files of this run and what they hold (files in
  # the folder from earlier runs do not count).
  lines_of files run_files
  counts=`counts_of "${files[@]}"`
  read -r rm re <<<"$counts"
  if [ "${#files[@]}" = 0 ] || [ "$((${rm:-0} + ${re:-0}))" = 0 ]; then
    recorded=0
    failed=1
    if [ "${#files[@]}" = 0 ]; then
      if ls "$RESULTS"/*.mf >/dev/null 2>&1; then
        echo "   this run wrote no monitor file (those above are of earlier runs): nothing was recorded" >&2
      else
        echo "   this run wrote no monitor file: nothing was recorded" >&2
      fi
    else
      echo "   the monitor files of this run hold no measurement: nothing was recorded" >&2
    fi
  else
    recorded=1
    [ "${#files[@]}" = 1 ] && text="1 monitor file" || text="${#files[@]} monitor files"
    echo "   this run wrote $text: $rm measurements and $re events"
  fi
  if [ -n "$VIEWER_FILE" ]; then
    local db counts fm fe dm de verdict
    db=`viewer_db`
    counts=`file_counts`
    read -r fm fe <<<"$counts"
    if [ -f "$db" ]; then
      counts=`db_counts`
      read -r dm de <<<"$counts"
      if [ -n "${fm:-}" ] && [ "${dm:-}" = "$fm" ] && [ "${de:-}" = "$fe" ]; then
        verdict="all of it"
      else
        verdict="NOT all of it"
        failed=1
        reasons+=("the viewer did not store all of it")
      fi
      echo "   the viewer stored ${dm:-?} measurements and ${de:-?} events in $db;"
      echo "   the files it followed hold ${fm:-?} measurements and ${fe:-?} events: $verdict"
    elif [ "${fm:-0}" = 0 ] && [ "${fe:-0}" = 0 ]; then
      echo "   the viewer stored nothing (no database ${db}), and the files it followed hold nothing either"
    else
      echo "   the viewer stored nothing (no database ${db}: its question was not answered with Yes);"
      echo "   the files it followed hold ${fm:-?} measurements and ${fe:-?} events: NOT all of it"
      failed=1
      reasons+=("the viewer stored nothing")
    fi
  fi
  if [ -f "$EVENTS" ]; then
    runs=`line_count "$EVENTS"`
    echo "   the event command ran $runs times; its notes: $EVENTS"
  else
    echo "   the event command did not run"
  fi
  if [ "$recorded" = 0 ] && [ "$STOP" = 1 ] && [ ${#reasons[@]} = 0 ]; then
    parent_note
    echo "== stopped ($STOP_WHY) before the recorder had written a measurement: nothing was recorded (exit code 1) ==" >&2
    leave 1
  fi
  [ "$recorded" = 1 ] || reasons=("nothing was recorded" "${reasons[@]}")
  if [ "$failed" = 1 ]; then
    text=""
    for r in "${reasons[@]}"; do text="${text:+$text; }$r"; done
    parent_note
    echo "== the run did not go as it should: ${text:-see above} (exit code 1) ==" >&2
    leave 1
  fi
  parent_note
  echo "== the run went as it should (exit code 0) =="
  leave 0
}

# Every end of the script goes through finish (the EXIT trap).
trap 'finish $?' EXIT

# The tests run this script on the programs they have built, on a port of their own:
#   ONDARO_DEMO_BUILD=FOLDER  use the programs already built in this build folder; nothing is
#                             installed, configured or built
#   ONDARO_DEMO_PORT=N        the control port (default 50394; the steward reaches only 50394,
#                             so on another port it is not opened)
BUILD=$ROOT/build
PREBUILT=0
if [ -n "${ONDARO_DEMO_BUILD:-}" ]; then
  BUILD=`cd "$ONDARO_DEMO_BUILD" && pwd`
  PREBUILT=1
fi
# The port of the control protocol; the desk programs always connect to it.
PORT=${ONDARO_DEMO_PORT:-50394}
case "$PORT" in ''|*[!0-9]*) echo "ONDARO_DEMO_PORT needs a port number" >&2; exit 2 ;; esac
DISPLAY_UP=0
[ -n "${DISPLAY:-}" ] && DISPLAY_UP=1
BIN=$BUILD/bin
SIM_DIR=$BUILD/rtlsdr_sim
DESK_PROGRAMS=(OndaroSteward OndaroConfig OndaroViewer)
TARGETS=(OndaroRecord OndaroDriver_RtlSdr OndaroMakeCfg OndaroMakeCfgDb OndaroMfDump rtlsdr_sim OndaroControl OndaroUserCreator)
# The desk programs: with a display, and without one where they were built before (kept up to
# date, so that the commands printed for them run what this checkout holds).
DESK_BUILT=1
DESK_NEW=()     # desk programs not built yet that this run builds (it has a display)
for p in "${DESK_PROGRAMS[@]}"; do
  if [ ! -x "$BIN/$p" ]; then
    DESK_BUILT=0
    [ "$DISPLAY_UP" = 0 ] || DESK_NEW+=("$p")
  fi
done
if [ "$DISPLAY_UP" = 1 ] || [ "$DESK_BUILT" = 1 ]; then TARGETS+=("${DESK_PROGRAMS[@]}"); fi

# Shows the build's progress: on a terminal one line (the target make or ninja works on now -
# one of the programs, or a library of theirs -, how far the build is, how many of the programs
# are built, and what is being done), elsewhere a line for each library and program once it is
# built. The whole output goes to the build log.
build_progress() {
  local log=$1 line pct="" target="" what last built=0 tty=0 seen=" " name="" cols=80 text kind file folder
  [ -t 1 ] && tty=1
  if [ "$tty" = 1 ]; then
    cols=`tput cols 2>/dev/null` || cols=80
    case "$cols" in ''|*[!0-9]*) cols=80 ;; esac
  fi
  : > "$log"
  while IFS= read -r line; do
    printf '%s\n' "$line" >> "$log"
    case "$line" in
      \[*%\]*|\[[0-9]*/[0-9]*\]*) pct=${line#[}; pct=${pct%%]*}; pct=${pct// /} ;; # make, ninja
    esac
    # The target of the line: make and ninja name it in the object folder
    # ("<dir>/CMakeFiles/<target>.dir/<file>.o"), in "... for target <target>", in the file a
    # link writes (ninja prints a link once it is done), or in make's "Built target <target>".
    name=""
    case "$line" in
      *"Built target "*) target=${line##*Built target }; name=$target ;;
      *CMakeFiles/*.dir/*) target=${line#*CMakeFiles/}; target=${target%%.dir/*} ;;
      *" for target "*) target=${line##* for target } ;;
      *" Linking "*)
        file=${line##* }; target=${file##*/}; target=${target%%.so*}; target=${target%.a}
        folder=${file%/*}; folder=${folder##*/} # the simulated receiver's library is in a folder of its name
        case " ${TARGETS[*]} " in
          *" $target "*) ;;
          *" $folder "*) [ "$folder" = "$file" ] || target=$folder ;;
          *) target=${target#lib} ;;
        esac
        case "$line" in \[[0-9]*/[0-9]*\]*) name=$target ;; esac ;;
    esac
    target=${target%_autogen}
    # A target done: a program of the list counts.
    case "$name" in ''|*_autogen) ;; *)
      case "$seen" in *" $name "*) ;; *)
        seen="$seen$name "
        case " ${TARGETS[*]} " in
          *" $name "*) built=$((built + 1)); [ "$tty" = 1 ] || echo "   built $name (program $built of ${#TARGETS[@]})" ;;
          *) [ "$tty" = 1 ] || echo "   built $name" ;;
        esac ;;
      esac ;;
    esac
    if [ "$tty" = 1 ]; then
      case "$line" in
        \[*)
          what=${line#*] }
          last=${what##* }
          what="${what% *} ${last##*/}"
          kind="library"
          case " ${TARGETS[*]} " in *" $target "*) kind="program" ;; esac
          printf -v text '   %4s  %s %s (%d of %d programs built): %s' "$pct" "$kind" "$target" "$built" \
                 "${#TARGETS[@]}" "$what"
          printf '\r\033[K%s' "${text:0:$((cols - 1))}" ;;
      esac
    fi
  done
  [ "$tty" = 0 ] || printf '\r\033[K'
  return 0
}

if [ "$PREBUILT" = 1 ]; then
  for p in "${TARGETS[@]}"; do
    [ "$p" = rtlsdr_sim ] && continue
    [ "$p" = OndaroDriver_RtlSdr ] && p=OndaroDriver_RtlSdr.so
    [ -x "$BIN/$p" ] || { echo "$BIN/$p is not built" >&2; exit 1; }
  done
  echo "== the programs of $BUILD (built before) =="
else
  # (What is missing was installed by ./run.sh.)
  # Build what the chain runs.
  # Configured every time, so a build folder made by an older checkout knows every program.
  echo "== building: ${TARGETS[*]} =="
  if [ ! -x "$BIN/OndaroRecord" ]; then
    echo "   the first build compiles everything: it takes minutes (10-20 on a few cores); later runs"
    echo "   compile only what changed"
  elif [ ${#DESK_NEW[@]} -gt 0 ]; then
    echo "   with the display, the desk programs (${DESK_NEW[*]}) are built for the first time: that"
    echo "   takes minutes (5-15 on a few cores); of the rest only what changed is compiled"
  else
    echo "   (only what changed is compiled; checking that takes up to a minute)"
  fi
  STEP="configuring the build"
  configure() {
    if [ -f "$BUILD/CMakeCache.txt" ]; then
      cmake -S . -B "$BUILD" >/dev/null
    else
      cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
  }
  background_step configure
  stop_if_asked
  [ "$RAN" = 0 ] || { echo "The build could not be configured (cmake -S . -B $BUILD)." >&2; exit 1; }
  STEP="building"
  BUILD_LOG=$BUILD/run-build.log
  build() {
    cmake --build "$BUILD" -j"`nproc`" --target "${TARGETS[@]}" 2>&1 | build_progress "$BUILD_LOG"
    return "${PIPESTATUS[0]}"
  }
  background_step build
  built=$RAN
  stop_if_asked
  if [ "$built" != 0 ]; then
    echo "The build failed; what it reported ($BUILD_LOG):" >&2
    { grep -E "error|Error" "$BUILD_LOG" || tail -n 20 "$BUILD_LOG"; } | head -n 30 | sed 's/^/   /' >&2
    exit 1
  fi
  echo "   built; programs in $BIN (log $BUILD_LOG)"
fi

STEP="setting up the location"
# (./run.sh has made the folder, its name absolute, and claimed it.)
# The location: its settings, configurations, user file and certificate (the control
# program's configuration folder), the recorder's status and log (its temporary folder).
CERTS=$DIR/certs
TMPD=$DIR/tmp
RESULTS=$DIR/results
CONTROL_HOME=$DIR/control
DESK=$DIR/desk
mkdir -p "$RESULTS" "$TMPD" "$CERTS" "$DIR/cert" "$CONTROL_HOME/config/Brannoc GmbH/OndaroControl" \
  "$CONTROL_HOME/runtime" "$CONTROL_HOME/work"
chmod 700 "$CERTS" "$DIR/cert" "$CONTROL_HOME/runtime"
INI=$DIR/ondarolocation.ini
RECCFG=$DIR/record.velcfg
DEVCFG=$DIR/generate.velcfg
USERS=$DIR/usermanagement.ini
STATUS=$TMPD/velrecordstatus.ini
LOG=$TMPD/OndaroRecord.log
CONTROL_LOG=$DIR/control.log
EVENTS=$DIR/events.log
DIR_READY=1

# The folder's control program: its lock file in its runtime folder names its process.
CONTROL_LOCK=$CONTROL_HOME/runtime/OndaroControl.instance.lock
# The process id of the folder's control program that runs (empty when none does).
folder_control() {
  local pid="" name=""
  read -r pid 2>/dev/null < "$CONTROL_LOCK" || return 0
  case "$pid" in ''|*[!0-9]*) return 0 ;; esac
  read -r name 2>/dev/null < "/proc/$pid/comm" || return 0
  [ "$name" = OndaroControl ] && echo "$pid"
  return 0
}
# Nothing else may hold the control port.
if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
  echo "Port $PORT on 127.0.0.1 is in use (another control program?); stop it first." >&2
  exit 1
fi

# A real receiver: RTL2832U USB ids, or rtl_test finding one.
STEP="looking for a receiver"
REAL=0
if [ "$FORCE_SIM" = 0 ]; then
  if command -v lsusb >/dev/null 2>&1 && lsusb 2>/dev/null | grep -qiE "0bda:(2832|2838)"; then
    REAL=1
  elif command -v rtl_test >/dev/null 2>&1; then
    rtl_found() { timeout 5 rtl_test -t 2>&1 | grep -q "^Found [1-9]"; }
    background_step rtl_found
    [ "$RAN" != 0 ] || REAL=1
  fi
fi
stop_if_asked
RUN_ENV=(env)
if [ "$REAL" = 1 ]; then
  echo "== an RTL-SDR receiver is attached: recording with it =="
else
  # Carriers on channels 1, 5 and 12 of the band.
  RUN_ENV=(env LD_LIBRARY_PATH="$SIM_DIR" ONDARO_SIM_DEVICES=1
           ONDARO_SIM_TONES=446006250:-30,446056250:-25,446143750:-35)
  echo "== no RTL-SDR receiver attached: recording with the simulated receiver =="
  echo "   carriers at 446.00625 MHz (-30 dBFS), 446.05625 MHz (-25 dBFS), 446.14375 MHz (-35 dBFS)"
fi

echo "== certificates and users =="
STEP="making the certificates"
# A root of this demonstration and the location's server certificate signed by it; the desk
# programs trust the root. Keys stay in owner-only folders.
if [ ! -s "$CERTS/server.crt" ] || ! openssl x509 -checkend 86400 -noout -in "$CERTS/server.crt" >/dev/null 2>&1; then
  stop_if_asked
  make_certificates() (
    cd "$CERTS"
    umask 077
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 365 \
      -subj "/CN=Ondaro RootCertificate" >/dev/null 2>&1
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
      -subj "/CN=Ondaro Client" >/dev/null 2>&1
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt \
      -days 365 >/dev/null 2>&1
  )
  background_step make_certificates
  stop_if_asked
  [ "$RAN" = 0 ] || { echo "The certificates could not be made (openssl)." >&2; exit 1; }
fi
stop_if_asked
install -m 600 "$CERTS/server.crt" "$DIR/cert/sensorModul.crt"
install -m 600 "$CERTS/server.key" "$DIR/cert/sensorModul.key"
echo "   root certificate: $CERTS/ca.crt; server certificate: $DIR/cert/sensorModul.crt"
# The password of the location's user root: new for every run, kept only in the user file
# (as a salted verifier) and in the steward's owner-only settings; never printed.
STEP="writing the user file"
ROOT_PASSWORD=`openssl rand -hex 16`
rm -f "$USERS"
"$BIN/OndaroUserCreator" -r -p "$ROOT_PASSWORD" -f "$USERS" >/dev/null
stop_if_asked
echo "   user file: $USERS (user root; its password is in the steward's settings only)"

cat > "$INI" <<EOF
LocationName=Ondaro demo
[Sdr]
SearchTimeOut=30
SearchInterval=30
[Record]
RecordPath=$RESULTS
BaseFileName=demo
MaxAge=7
MinDiskSpace=104857600
EOF

# The event command: a small script that notes each report.
cat > "$DIR/on-event.sh" <<EOF
#!/bin/sh
echo "\$(date -u '+%Y-%m-%d %H:%M:%S') UTC: channel 5 (446.05625 MHz) busy" >> "$EVENTS"
EOF
chmod +x "$DIR/on-event.sh"
rm -f "$EVENTS"

echo "== searching the receivers (OndaroRecord --generate) =="
STEP="searching the receivers"
# With the folder's own runtime folder (the one the control program gets, below): runs on other
# folders beside this one do not share the recorder's instance lock.
generate() {
  "${RUN_ENV[@]}" XDG_RUNTIME_DIR="$CONTROL_HOME/runtime" "$BIN/OndaroRecord" --generate --config "$INI" \
    --reccfg "$RECCFG" --devcfg "$DEVCFG" --message "$STATUS" >"$LOG" 2>&1
}
background_step generate
stop_if_asked
STEP="writing the record configuration"
if ! "$BIN/OndaroMakeCfg" --out "$RECCFG" --location "Ondaro demo" --from-devcfg "$DEVCFG" \
     --band 446000000:446200000 --points 400 --jobtime 60000 --collect 1000 \
     --event 446050000:446062500:-80 --command "/bin/sh \"$DIR/on-event.sh\""; then
  stop_if_asked
  echo "No receiver was found; the recorder said:" >&2
  sed -n 's/^/   /p' "$LOG" >&2
  grep -h "^Message" "$STATUS" 2>/dev/null >&2 || true
  exit 1
fi
stop_if_asked
rm -f "$LOG" # the control program's recorder writes it anew
echo "   record configuration: $RECCFG"
echo "   one loop job 446.000 - 446.200 MHz, 400 points (500 Hz), a spectrum a second per receiver;"
echo "   a power-level event on channel 5 (446.05 - 446.0625 MHz, above -80 dB) runs $DIR/on-event.sh"
# The steward's configuration database, made anew from these two files: the location's
# receivers, and the record and event jobs assigned to it, so that it can synchronise.
STEP="making the steward's configuration database"
mkdir -p "$DESK"
rm -f "$DESK/steward.veldb"
if ! "$BIN/OndaroMakeCfgDb" --db "$DESK/steward.veldb" --devcfg "$DEVCFG" --reccfg "$RECCFG" \
     | sed 's/^/   configuration database: /'; then
  stop_if_asked
  echo "   the steward's configuration database could not be made; it cannot synchronise" >&2
fi
stop_if_asked

# The control program's settings: the recorder beside the build's programs, the location's
# folders, and recording switched on, so that it starts the recorder at once.
cat > "$CONTROL_HOME/config/Brannoc GmbH/OndaroControl/OndaroControl.ini" <<EOF
[General]
velRecordBinDirectory="$BIN"
workingDirectory="$CONTROL_HOME/work"
tempDirectory="$TMPD"
configDirectory="$DIR"
serverListeningPort=$PORT
recordRunningStatus=true
EOF
CONTROL_ENV=("${RUN_ENV[@]}" XDG_CONFIG_HOME="$CONTROL_HOME/config" XDG_RUNTIME_DIR="$CONTROL_HOME/runtime")
[ "$DISPLAY_UP" = 1 ] || CONTROL_ENV+=(QT_QPA_PLATFORM=offscreen)

echo "== starting the control program (port $PORT on every interface; the desk uses 127.0.0.1:$PORT) =="
STEP="starting the control program"
touch "$TMPD/started"
stop_if_asked
launch "$CONTROL_LOG" "${CONTROL_ENV[@]}" "$BIN/OndaroControl"
CONTROL_PID=$LAUNCHED
# From here on no step relies on errexit: results are checked, waits go on.
set +e
started=0
now_s
start_deadline=$((NOW + 60))
while [ "$NOW" -lt "$start_deadline" ]; do
  if grep -q "Server started" "$CONTROL_LOG" 2>/dev/null; then started=1; break; fi
  kill -0 "$CONTROL_PID" 2>/dev/null || break
  [ "$STOP" = 0 ] || break
  nap 0.5
  now_s
done
if [ "$started" = 0 ]; then
  stop_if_asked
  running=""
  if ! kill -0 "$CONTROL_PID" 2>/dev/null; then
    reap "$CONTROL_PID"
    # A second control program on the same settings asks the first to show its window and ends
    # with -1 at once, saying nothing.
    [ "$REAPED" = 255 ] && running=`folder_control`
  fi
  if [ -n "$running" ]; then
    echo "The control program did not start: the control program of the folder $DIR is running (process" >&2
    echo "$running; another ./run.sh on this folder?): stop that run first, or give this one another folder." >&2
  elif [ -s "$CONTROL_LOG" ]; then
    echo "The control program did not start; it said:" >&2
    sed 's/^/   /' "$CONTROL_LOG" >&2
  else
    echo "The control program did not start; it said nothing (log $CONTROL_LOG)." >&2
  fi
  exit 1
fi
CHAIN=1
STEP="running"
echo "   log: $CONTROL_LOG; it starts the recorder (log $LOG, status $STATUS)"
[ "$STOP" = 0 ] || exit 0

DESK_ENV=(env XDG_CONFIG_HOME="$DESK/config" XDG_RUNTIME_DIR="$DESK/runtime")
STEWARD_CMD="${DESK_ENV[*]} $DESK/bin/OndaroSteward"
# The steward: its own program folder (it trusts the root in "cert/" there and runs the
# configuration program beside itself) and settings that list this location.
prepare_desk() {
  mkdir -p "$DESK/bin/cert" "$DESK/config/Brannoc" "$DESK/runtime"
  chmod 700 "$DESK/config" "$DESK/runtime"
  local p
  for p in OndaroSteward OndaroConfig; do
    rm -f "$DESK/bin/$p"
    [ -x "$BIN/$p" ] || continue # not built
    ln "$BIN/$p" "$DESK/bin/$p" 2>/dev/null || cp "$BIN/$p" "$DESK/bin/$p"
  done
  cp "$CERTS/ca.crt" "$DESK/bin/cert/rootCertificate.crt"
  local db=$DESK/steward.veldb sql=""
  [ -f "$db" ] && sql="SqlConnect=\"$db\""
  ( umask 077
    cat > "$DESK/config/Brannoc/OndaroSteward.conf" <<EOF
[General]
DeviceListCount=1
DeviceList_0=127.0.0.1
MaxClientRequest=1
AutoUpdateStatus=30
initialRootPassword=$ROOT_PASSWORD
$sql
EOF
  )
  chmod 600 "$DESK/config/Brannoc/OndaroSteward.conf"
  echo "   steward settings: $DESK/config/Brannoc/OndaroSteward.conf (owner-only; location 127.0.0.1)"
  if [ -z "$sql" ]; then
    echo "   no configuration database yet: to synchronise, create one as $db"
    echo "   (OndaroConfig or the steward); the next ./run.sh opens it in the steward"
  fi
}

# The steward reaches a location's control program on port 50394 only.
STEWARD_OPENS=0
[ "$DISPLAY_UP" = 1 ] && [ "$PORT" = 50394 ] && STEWARD_OPENS=1
if [ "$DISPLAY_UP" = 1 ] && [ "$STEWARD_OPENS" = 1 ]; then
  echo "== display $DISPLAY: the steward opens on this location once the recorder runs its job =="
  prepare_desk
elif [ "$DISPLAY_UP" = 1 ]; then
  echo "== display $DISPLAY: the viewer opens on the live monitor file; the steward is not opened"
  echo "   (it reaches a location on port 50394 only; this one listens on $PORT) =="
elif [ "$DESK_BUILT" = 1 ]; then
  echo "== no display: the desk programs are not started =="
  prepare_desk
  echo "   on a display, while this runs, the steward would run as: $STEWARD_CMD"
  [ "$PORT" = 50394 ] || echo "   (it reaches a location on port 50394 only; this one listens on $PORT)"
  echo "   ($DESK/bin holds OndaroSteward and OndaroConfig of $BIN beside cert/rootCertificate.crt = $CERTS/ca.crt;"
  echo "   its owner-only settings list the location 127.0.0.1 and hold the password of its user root)"
else
  echo "== no display: the desk programs (${DESK_PROGRAMS[*]}) are neither built nor started =="
  prepare_desk
  echo "   on a display (or with xvfb-run -a ./run.sh) this script builds and opens them; to build them"
  echo "   here: cmake --build ${BUILD#"$ROOT"/} --target ${DESK_PROGRAMS[*]} (minutes); the next ./run.sh"
  echo "   then keeps them up to date, puts the steward in $DESK/bin and says how to run it"
fi

echo "== recording for $SECONDS_TO_RUN s (Ctrl-C ends earlier) =="
shown=0
last_status=""
viewer_done=0
now_s
started_at=$NOW
deadline=$((NOW + SECONDS_TO_RUN))
while [ "$STOP" = 0 ] && kill -0 "$CONTROL_PID" 2>/dev/null; do
  now_s
  [ "$NOW" -lt "$deadline" ] || break
  nap 1
  [ "$STOP" = 0 ] || break
  if [ -f "$LOG" ]; then
    lines=`line_count "$LOG"`
    case "$lines" in ''|*[!0-9]*) lines="" ;; esac
    if [ -n "$lines" ]; then
      [ "$lines" -lt "$shown" ] && shown=0 # a new recorder run
      if [ "$lines" -gt "$shown" ]; then
        ( trap '' INT
          sed -n "$((shown + 1)),${lines}p" "$LOG" | grep -vE "^--|^(File|Created|Location|Device|Successfully) " \
            | sed 's/^/   recorder: /' )
        shown=$lines
      fi
    fi
  fi
  status=`trap '' INT; grep -h "^Message" "$STATUS" 2>/dev/null | head -1`
  if [ -n "$status" ] && [ "$status" != "$last_status" ]; then
    echo "   status  : ${status#Message=}"
    last_status=$status
  fi
  [ "$STOP" = 0 ] || break
  now_s
  if [ "$STEWARD_OPENS" = 1 ] && [ -z "$STEWARD_PID" ] \
     && { grep -q "job is running" "$STATUS" 2>/dev/null || [ "$NOW" -ge $((started_at + 30)) ]; }; then
    launch "$DESK/steward.log" "${DESK_ENV[@]}" "$DESK/bin/OndaroSteward"
    STEWARD_PID=$LAUNCHED
    echo "   OndaroSteward opened (log $DESK/steward.log)"
  fi
  [ "$viewer_done" = 0 ] || continue
  live=`live_file`
  [ -n "$live" ] && [ -f "$live" ] || continue
  [ "$STOP" = 0 ] || break
  viewer_done=1
  echo "   live monitor file: $live"
  if [ "$DISPLAY_UP" = 1 ] && [ -x "$BIN/OndaroViewer" ]; then
    launch "$DESK/viewer.log" "${DESK_ENV[@]}" "$BIN/OndaroViewer" "ONLINE:$live"
    VIEWER_PID=$LAUNCHED
    VIEWER_FILE=$live
    echo "   OndaroViewer follows it (log $DESK/viewer.log); answer its question with Yes to store"
    echo "   the measurements in ${live}db beside the file"
  elif [ "$DISPLAY_UP" = 1 ]; then
    echo "   the viewer did not build; it would run as: $BIN/OndaroViewer \"ONLINE:$live\""
  elif [ -x "$BIN/OndaroViewer" ]; then
    echo "   on a display, the viewer would follow it as: ${DESK_ENV[*]} $BIN/OndaroViewer \"ONLINE:$live\""
  else
    echo "   on a display, the viewer (once built) would follow it as: ${DESK_ENV[*]} $BIN/OndaroViewer \"ONLINE:$live\""
  fi
done
# The end (finish): the ordered stop, where everything is, the summary and the verdict.
exit 0
