#!/usr/bin/env bash
# Sets up one monitoring location in a folder and runs the whole chain on this machine for a
# while: certificates (a root and the location's server certificate, made with openssl) and the
# control program's user file; location settings and a record configuration over the PMR446
# band (16 channels of 12.5 kHz) with a power-level event on channel 5; then the control program
# OndaroControl (its TLS server listens on port 50394 of every interface; the desk programs here
# reach it at 127.0.0.1), which starts the recorder on the attached RTL-SDR receiver or, when
# none is attached, on the simulated receiver with a few carriers. With a display ($DISPLAY) it
# also opens the steward OndaroSteward on that location and the viewer following the live
# monitor file; without one it says which commands would. At the end (or at Ctrl-C) it stops
# the recorder, lets the viewer store the closed file to its end, stops the rest, says where the
# monitor files are and what they hold, and compares what the viewer stored with them.
# The exit code is 0 when the chain ran without a fault until its time was up or Ctrl-C, and
# the viewer stored all of it.
#
#   ./run.sh [--seconds N] [--dir FOLDER] [--sim]
#     --seconds N   how long the chain runs (default 60); Ctrl-C ends it earlier
#     --dir FOLDER  the location's folder (default ./ondaro-demo)
#     --sim         use the simulated receiver even when a real one is attached
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

SECONDS_TO_RUN=60
DIR=./ondaro-demo
FORCE_SIM=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SECONDS_TO_RUN=${2:?--seconds needs a number}; shift 2 ;;
    --seconds=*) SECONDS_TO_RUN=${1#*=}; shift ;;
    --dir) DIR=${2:?--dir needs a folder}; shift 2 ;;
    --dir=*) DIR=${1#*=}; shift ;;
    --sim) FORCE_SIM=1; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$SECONDS_TO_RUN" in ''|*[!0-9]*) echo "--seconds needs a whole number" >&2; exit 2 ;; esac

# The tests run this script on the programs they have built, on a port of their own:
#   ONDARO_DEMO_BUILD=FOLDER  use the programs already built in this build folder; nothing is
#                             installed, configured or built
#   ONDARO_DEMO_PORT=N        the control port (default 50394; the steward reaches only 50394,
#                             so on another port it is not opened)
BUILD=$ROOT/build
PREBUILT=0
if [ -n "${ONDARO_DEMO_BUILD:-}" ]; then
  BUILD=$(cd "$ONDARO_DEMO_BUILD" && pwd)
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
for p in "${DESK_PROGRAMS[@]}"; do [ -x "$BIN/$p" ] || DESK_BUILT=0; done
if [ "$DISPLAY_UP" = 1 ] || [ "$DESK_BUILT" = 1 ]; then TARGETS+=("${DESK_PROGRAMS[@]}"); fi

# Shows the build's progress: on a terminal one line (which of the programs is being built, how
# far it is, and what is being compiled), elsewhere a line for each library and program once it
# is built. The whole output goes to the build log.
build_progress() {
  local log=$1 line pct="" name what last built=0 tty=0 seen=" "
  [ -t 1 ] && tty=1
  : > "$log"
  while IFS= read -r line; do
    printf '%s\n' "$line" >> "$log"
    case "$line" in
      \[*%\]*|\[[0-9]*/[0-9]*\]*) pct=${line#[}; pct=${pct%%]*}; pct=${pct// /} ;; # make, ninja
    esac
    case "$line" in
      *"Built target "*)
        name=${line##*Built target }
        case "$name" in *_autogen) continue ;; esac
        case "$seen" in *" $name "*) continue ;; esac
        seen="$seen$name "
        case " ${TARGETS[*]} " in
          *" $name "*) built=$((built + 1)); [ "$tty" = 1 ] || echo "   built $name (program $built of ${#TARGETS[@]})" ;;
          *) [ "$tty" = 1 ] || echo "   built $name" ;;
        esac ;;
    esac
    if [ "$tty" = 1 ] && [ "$built" -lt "${#TARGETS[@]}" ]; then
      case "$line" in
        \[*)
          what=${line#*] }
          last=${what##* }
          what="${what% *} ${last##*/}"
          printf '\r\033[K   %d of %d: %s %4s  %s' "$((built + 1))" "${#TARGETS[@]}" "${TARGETS[$built]}" "$pct" "${what:0:60}" ;;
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
  source ./scripts/deps.sh
  ondaro_install_deps
  # Build what the chain runs.
  # Configured every time, so a build folder made by an older checkout knows every program.
  if [ -x "$BIN/OndaroRecord" ]; then
    echo "== building: ${TARGETS[*]} =="
    echo "   (only what changed is compiled; checking that takes up to a minute)"
  else
    echo "== building: ${TARGETS[*]} =="
    echo "   the first build compiles everything: it takes minutes (10-20 on a few cores); later runs"
    echo "   compile only what changed"
  fi
  if [ -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" >/dev/null
  else
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  BUILD_LOG=$BUILD/run-build.log
  set +e
  cmake --build "$BUILD" -j"$(nproc)" --target "${TARGETS[@]}" 2>&1 | build_progress "$BUILD_LOG"
  built=${PIPESTATUS[0]}
  set -e
  if [ "$built" != 0 ]; then
    echo "The build failed; what it reported ($BUILD_LOG):" >&2
    { grep -E "error|Error" "$BUILD_LOG" || tail -n 20 "$BUILD_LOG"; } | head -n 30 | sed 's/^/   /' >&2
    exit 1
  fi
  echo "   built; programs in $BIN (log $BUILD_LOG)"
fi

mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)
case "$DIR" in *'"'*|*'\'*) echo "the folder name must not hold '\"' or '\\': $DIR" >&2; exit 2 ;; esac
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

# Nothing else may hold the control port.
if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
  echo "Port $PORT on 127.0.0.1 is in use (another control program?); stop it first." >&2
  exit 1
fi

# A real receiver: RTL2832U USB ids, or rtl_test finding one.
REAL=0
if [ "$FORCE_SIM" = 0 ]; then
  if command -v lsusb >/dev/null 2>&1 && lsusb 2>/dev/null | grep -qiE "0bda:(2832|2838)"; then
    REAL=1
  elif command -v rtl_test >/dev/null 2>&1 && timeout 5 rtl_test -t 2>&1 | grep -q "^Found [1-9]"; then
    REAL=1
  fi
fi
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
# A root of this demonstration and the location's server certificate signed by it; the desk
# programs trust the root. Keys stay in owner-only folders.
if [ ! -s "$CERTS/server.crt" ] || ! openssl x509 -checkend 86400 -noout -in "$CERTS/server.crt" >/dev/null 2>&1; then
  ( cd "$CERTS"
    umask 077
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 365 \
      -subj "/CN=Ondaro RootCertificate" >/dev/null 2>&1
    openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr \
      -subj "/CN=Ondaro Client" >/dev/null 2>&1
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt \
      -days 365 >/dev/null 2>&1 )
fi
install -m 600 "$CERTS/server.crt" "$DIR/cert/sensorModul.crt"
install -m 600 "$CERTS/server.key" "$DIR/cert/sensorModul.key"
echo "   root certificate: $CERTS/ca.crt; server certificate: $DIR/cert/sensorModul.crt"
# The password of the location's user root: new for every run, kept only in the user file
# (as a salted verifier) and in the steward's owner-only settings; never printed.
ROOT_PASSWORD=$(openssl rand -hex 16)
rm -f "$USERS"
"$BIN/OndaroUserCreator" -r -p "$ROOT_PASSWORD" -f "$USERS" >/dev/null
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
"${RUN_ENV[@]}" "$BIN/OndaroRecord" --generate --config "$INI" --reccfg "$RECCFG" --devcfg "$DEVCFG" \
  --message "$STATUS" >"$LOG" 2>&1 || true
if ! "$BIN/OndaroMakeCfg" --out "$RECCFG" --location "Ondaro demo" --from-devcfg "$DEVCFG" \
     --band 446000000:446200000 --points 400 --jobtime 60000 --collect 1000 \
     --event 446050000:446062500:-80 --command "/bin/sh \"$DIR/on-event.sh\""; then
  echo "No receiver was found; the recorder said:" >&2
  sed -n 's/^/   /p' "$LOG" >&2
  grep -h "^Message" "$STATUS" 2>/dev/null >&2 || true
  exit 1
fi
rm -f "$LOG" # the control program's recorder writes it anew
echo "   record configuration: $RECCFG"
echo "   one loop job 446.000 - 446.200 MHz, 400 points (500 Hz), a spectrum a second per receiver;"
echo "   a power-level event on channel 5 (446.05 - 446.0625 MHz, above -80 dB) runs $DIR/on-event.sh"
# The steward's configuration database, made anew from these two files: the location's
# receivers, and the record and event jobs assigned to it, so that it can synchronise.
mkdir -p "$DESK"
rm -f "$DESK/steward.veldb"
if ! "$BIN/OndaroMakeCfgDb" --db "$DESK/steward.veldb" --devcfg "$DEVCFG" --reccfg "$RECCFG" \
     | sed 's/^/   configuration database: /'; then
  echo "   the steward's configuration database could not be made; it cannot synchronise" >&2
fi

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

CONTROL_PID=""
STEWARD_PID=""
VIEWER_PID=""
# Ends a program we started: SIGTERM, a bounded wait, SIGKILL only as the last resort.
# (A Ctrl-C in the terminal can cut any short command of this script, "sleep" among them: the
# waits go on after it.)
stop_program() {
  local pid=$1 name=$2 waits=$3
  [ -n "$pid" ] || return 0
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 1 "$waits"); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.5 || true; done
  echo "   $name did not end in time; killed" >&2
  kill -KILL "$pid" 2>/dev/null || true
}
# The end, in the order that loses nothing: the control program first, which stops the
# recorder (it writes its last records as it closes its file); then the viewer, once it has
# stored the closed file to its end (a bounded wait); then the steward.
cleanup() {
  stop_program "$CONTROL_PID" OndaroControl 60
  viewer_catch_up
  stop_program "$VIEWER_PID" OndaroViewer 20
  stop_program "$STEWARD_PID" OndaroSteward 20
}
# The monitor file the viewer follows, and its result database beside it.
VIEWER_FILE=""
viewer_db() { [ -n "$VIEWER_FILE" ] && echo "${VIEWER_FILE}db"; }
# The files the viewer reads: the one it started on and the later ones of this run.
followed_files() {
  [ -n "$VIEWER_FILE" ] || return 0
  local first f
  first=$(basename "$VIEWER_FILE")
  find "$RESULTS" -maxdepth 1 -name '*.mf' -newer "$TMPD/started" -printf '%f\n' 2>/dev/null | sort \
    | while read -r f; do [[ "$f" < "$first" ]] || echo "$RESULTS/$f"; done
}
# "MEASUREMENTS EVENTS" the monitor files hold.
file_counts() {
  local files
  mapfile -t files < <(followed_files)
  [ ${#files[@]} -gt 0 ] || { echo "0 0"; return 0; }
  { "$BIN/OndaroMfDump" --events 0 "${files[@]}" 2>/dev/null || true; } | sed -n 's/^  records: //p' | tr ',' '\n' \
    | awk '$2 == "measurement" && NF == 2 { m += $1 } $2 == "event" && NF == 2 { e += $1 } END { print m + 0, e + 0 }'
}
# "MEASUREMENTS EVENTS" the viewer's database holds (empty when it has none).
db_counts() {
  local db tables sum t
  db=$(viewer_db)
  [ -n "$db" ] && [ -s "$db" ] || return 0
  tables=$(sqlite3 -readonly -cmd ".timeout 5000" "$db" \
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'Measurement_*_Table' AND name NOT GLOB '*_Hour_Table'" \
    2>/dev/null) || return 0
  sum="0"
  for t in $tables; do sum="$sum + (SELECT count(*) FROM $t)"; done
  sqlite3 -readonly -cmd ".timeout 5000" -separator ' ' "$db" "SELECT $sum, (SELECT count(*) FROM GeneralEvent_Table)" 2>/dev/null || true
}
# The viewer follows the closed file until it holds all of it, at most 60 s (the follow moves
# on to a next hourly file only after 10 s without new records); a further Ctrl-C ends the wait.
HURRY=0
viewer_catch_up() {
  [ -n "$VIEWER_PID" ] && kill -0 "$VIEWER_PID" 2>/dev/null || return 0
  [ -f "$(viewer_db)" ] || return 0
  local want have i
  want=$(file_counts)
  echo "   the viewer reads the closed files to their end (${want% *} measurements, ${want#* } events;"
  echo "   at most 60 s, Ctrl-C ends the wait)"
  for i in $(seq 1 120); do
    have=$(db_counts || true)
    [ "$have" = "$want" ] && return 0
    kill -0 "$VIEWER_PID" 2>/dev/null || return 0
    [ "$HURRY" = 0 ] || { echo "   the wait for the viewer was ended (Ctrl-C)" >&2; return 0; }
    sleep 0.5 || true
  done
  echo "   the viewer did not store everything within 60 s" >&2
}
# Ctrl-C in the terminal goes to every process of this script's process group. The programs
# started below in the background ignore it (a script starts its background jobs with SIGINT
# ignored, and the programs keep that), so only this script acts on it: it ends the run and
# stops the programs in its order. A Ctrl-C while they stop ends the wait for the viewer.
STOP=0
trap 'STOP=1' INT TERM
trap cleanup EXIT

echo "== starting the control program (port $PORT on every interface; the desk uses 127.0.0.1:$PORT) =="
touch "$TMPD/started"
"${CONTROL_ENV[@]}" "$BIN/OndaroControl" >"$CONTROL_LOG" 2>&1 &
CONTROL_PID=$!
started=0
for _ in $(seq 1 120); do
  if grep -q "Server started" "$CONTROL_LOG" 2>/dev/null; then started=1; break; fi
  kill -0 "$CONTROL_PID" 2>/dev/null || break
  [ "$STOP" = 0 ] || break
  sleep 0.5 || true
done
if [ "$started" = 0 ] && [ "$STOP" = 1 ]; then
  echo "   stopped (Ctrl-C) before the control program had started"
  exit 1
fi
if [ "$started" = 0 ]; then
  echo "The control program did not start; it said:" >&2
  sed 's/^/   /' "$CONTROL_LOG" >&2
  exit 1
fi
echo "   log: $CONTROL_LOG; it starts the recorder (log $LOG, status $STATUS)"

# The file the recorder writes now: the newest monitor file of this run.
live_file() {
  find "$RESULTS" -maxdepth 1 -name '*.mf' -newer "$TMPD/started" -printf '%T@ %p\n' 2>/dev/null \
    | sort -n | tail -1 | cut -d' ' -f2- || true
}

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
deadline=$(( $(date +%s) + SECONDS_TO_RUN ))
while [ "$STOP" = 0 ] && kill -0 "$CONTROL_PID" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do
  sleep 1 || true
  if [ -f "$LOG" ]; then
    lines=$(wc -l < "$LOG" || true)
    [ -n "$lines" ] || continue
    [ "$lines" -lt "$shown" ] && shown=0 # a new recorder run
    if [ "$lines" -gt "$shown" ]; then
      sed -n "$((shown + 1)),${lines}p" "$LOG" | grep -vE "^--|^(File|Created|Location|Device|Successfully) " \
        | sed 's/^/   recorder: /' || true
      shown=$lines
    fi
  fi
  status=$(grep -h "^Message" "$STATUS" 2>/dev/null | head -1 || true)
  if [ -n "$status" ] && [ "$status" != "$last_status" ]; then
    echo "   status  : ${status#Message=}"
    last_status=$status
  fi
  if [ "$STEWARD_OPENS" = 1 ] && [ -z "$STEWARD_PID" ] \
     && { grep -q "job is running" "$STATUS" 2>/dev/null || [ "$(date +%s)" -ge $((deadline - SECONDS_TO_RUN + 30)) ]; }; then
    "${DESK_ENV[@]}" "$DESK/bin/OndaroSteward" >"$DESK/steward.log" 2>&1 &
    STEWARD_PID=$!
    echo "   OndaroSteward opened (log $DESK/steward.log)"
  fi
  live=$(live_file)
  if [ "$viewer_done" = 0 ] && [ -n "$live" ]; then
    viewer_done=1
    echo "   live monitor file: $live"
    if [ "$DISPLAY_UP" = 1 ] && [ -x "$BIN/OndaroViewer" ]; then
      "${DESK_ENV[@]}" "$BIN/OndaroViewer" "ONLINE:$live" >"$DESK/viewer.log" 2>&1 &
      VIEWER_PID=$!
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
  fi
done
trap 'HURRY=1' INT TERM
FAILED=0
if ! kill -0 "$CONTROL_PID" 2>/dev/null; then
  FAILED=1
  echo "   the control program ended early; its log:" >&2
  tail -n 20 "$CONTROL_LOG" | sed 's/^/   /' >&2
fi

echo
why=""
[ "$STOP" = 1 ] && why="Ctrl-C; "
echo "== ${why}stopping: the recorder, then the viewer once it has read to the end, then the steward =="
stop_program "$CONTROL_PID" OndaroControl 60
set +e
wait "$CONTROL_PID" 2>/dev/null
code=$?
set -e
CONTROL_PID=""
if [ "$code" = 0 ]; then
  echo "   the control program ended (exit code 0) and stopped the recorder"
else
  FAILED=1
  echo "   the control program ended with exit code $code" >&2
fi
viewer_catch_up
stop_program "$VIEWER_PID" OndaroViewer 20
stop_program "$STEWARD_PID" OndaroSteward 20
STEWARD_PID=""
VIEWER_PID=""
grep -h "^Message" "$STATUS" 2>/dev/null | sed 's/^Message=/   last status: /' || true
echo
echo "== where everything is =="
echo "   location folder    : $DIR (settings $INI, record configuration $RECCFG)"
echo "   certificates       : $CERTS (root ca.crt), server $DIR/cert/sensorModul.crt"
echo "   control program    : log $CONTROL_LOG, settings $CONTROL_HOME/config/Brannoc GmbH/OndaroControl/OndaroControl.ini"
echo "   recorder           : log $LOG, errors $TMPD/OndaroRecord.err, status $STATUS"
if [ -f "$DESK/steward.log" ]; then
  echo "   desk               : $DESK (steward settings, work folders, logs)"
  answer=$(grep -o "Msg:  <.*" "$DESK/steward.log" | tail -1 | sed 's/^Msg:  //' || true)
  [ -n "$answer" ] && echo "   the steward's last answer from the location: $answer"
fi
echo
echo "== monitor files in $RESULTS =="
if ls "$RESULTS"/*.mf >/dev/null 2>&1; then
  "$BIN/OndaroMfDump" "$RESULTS" | sed 's/^/   /'
else
  echo "   none written"
fi
if [ -n "$VIEWER_FILE" ]; then
  db=$(viewer_db)
  counts=$(file_counts)
  read -r fm fe <<<"$counts"
  if [ -f "$db" ]; then
    counts=$(db_counts || true)
    read -r dm de <<<"$counts" || true
    if [ "${dm:-}" = "$fm" ] && [ "${de:-}" = "$fe" ]; then
      verdict="all of it"
    else
      verdict="NOT all of it"
      FAILED=1
    fi
    echo "   the viewer stored ${dm:-?} measurements and ${de:-?} events in $db;"
    echo "   the files it followed hold $fm measurements and $fe events: $verdict"
  else
    echo "   the viewer stored nothing (no database ${db}: its question was not answered with Yes)"
  fi
fi
if [ -f "$EVENTS" ]; then
  echo "   the event command ran $(wc -l < "$EVENTS") times; its notes: $EVENTS"
else
  echo "   the event command did not run"
fi
if [ "$FAILED" = 1 ]; then
  echo "== the run did not go as it should: see above ==" >&2
  exit 1
fi
