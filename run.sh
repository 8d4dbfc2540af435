#!/usr/bin/env bash
# Sets up one monitoring location in a folder and lets the recorder run it for a while:
# location settings, a record configuration over the PMR446 band (16 channels of 12.5 kHz)
# with a power-level event on channel 5, the recorder on the attached RTL-SDR receiver or,
# when none is attached, on the simulated receiver with a few carriers. At the end it says
# where the monitor files are and what they hold.
#
#   ./run.sh [--seconds N] [--dir FOLDER] [--sim]
#     --seconds N   how long the recorder runs (default 60); Ctrl-C ends it earlier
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
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option: $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$SECONDS_TO_RUN" in ''|*[!0-9]*) echo "--seconds needs a whole number" >&2; exit 2 ;; esac

source ./scripts/deps.sh
ondaro_install_deps

# Build what the demonstration needs.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
echo "== building the recorder, the driver plug-in and the tools =="
cmake --build build -j"$(nproc)" --target OndaroRecord OndaroDriver_RtlSdr OndaroMakeCfg OndaroMfDump rtlsdr_sim >/dev/null
BIN=$ROOT/build/bin
SIM_DIR=$ROOT/build/rtlsdr_sim

mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)
mkdir -p "$DIR/results"
INI=$DIR/ondarolocation.ini
RECCFG=$DIR/record.velcfg
DEVCFG=$DIR/generate.velcfg
STATUS=$DIR/velrecordstatus.ini
LOG=$DIR/recorder.log
EVENTS=$DIR/events.log

# A real receiver: RTL2832U USB ids, or rtl_test finding one.
REAL=0
if [ "$FORCE_SIM" = 0 ]; then
  if command -v lsusb >/dev/null 2>&1 && lsusb 2>/dev/null | grep -qiE "0bda:(2832|2838)"; then
    REAL=1
  elif command -v rtl_test >/dev/null 2>&1 && timeout 5 rtl_test -t 2>&1 | grep -q "^Found [1-9]"; then
    REAL=1
  fi
fi
RUN_ENV=()
if [ "$REAL" = 1 ]; then
  echo "== an RTL-SDR receiver is attached: recording with it =="
else
  # Carriers on channels 1, 5 and 12 of the band.
  RUN_ENV=(env LD_LIBRARY_PATH="$SIM_DIR" ONDARO_SIM_DEVICES=1
           ONDARO_SIM_TONES=446006250:-30,446056250:-25,446143750:-35)
  echo "== no RTL-SDR receiver attached: recording with the simulated receiver =="
  echo "   carriers at 446.00625 MHz (-30 dBFS), 446.05625 MHz (-25 dBFS), 446.14375 MHz (-35 dBFS)"
fi

cat > "$INI" <<EOF
LocationName=Ondaro demo
[Sdr]
SearchTimeOut=30
SearchInterval=30
[Record]
RecordPath=$DIR/results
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
echo "   record configuration: $RECCFG"
echo "   one loop job 446.000 - 446.200 MHz, 400 points (500 Hz), a spectrum a second per receiver;"
echo "   a power-level event on channel 5 (446.05 - 446.0625 MHz, above -80 dB) runs $DIR/on-event.sh"

echo "== recording for $SECONDS_TO_RUN s (Ctrl-C ends earlier) =="
"${RUN_ENV[@]}" "$BIN/OndaroRecord" --logmode --config "$INI" --reccfg "$RECCFG" --devcfg "$DEVCFG" \
  --message "$STATUS" >"$LOG" 2>&1 &
PID=$!
STOP=0
trap 'STOP=1' INT TERM
shown=0
last_status=""
deadline=$(( $(date +%s) + SECONDS_TO_RUN ))
while [ "$STOP" = 0 ] && kill -0 "$PID" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do
  sleep 1 || true
  lines=$(wc -l < "$LOG")
  if [ "$lines" -gt "$shown" ]; then
    sed -n "$((shown + 1)),${lines}p" "$LOG" | grep -vE "^--|^(File|Created|Location|Device|Successfully) " | sed 's/^/   recorder: /'
    shown=$lines
  fi
  status=$(grep -h "^Message" "$STATUS" 2>/dev/null | head -1 || true)
  if [ -n "$status" ] && [ "$status" != "$last_status" ]; then
    echo "   status  : ${status#Message=}"
    last_status=$status
  fi
done
trap - INT TERM
if kill -0 "$PID" 2>/dev/null; then
  kill -TERM "$PID" 2>/dev/null || true
  for _ in $(seq 1 20); do kill -0 "$PID" 2>/dev/null || break; sleep 0.5; done
fi
set +e
wait "$PID" 2>/dev/null
code=$?
set -e

echo
echo "== the recorder ended (exit code $code) =="
grep -h "^Message" "$STATUS" 2>/dev/null | sed 's/^Message=/   last status: /' || true
echo "   log: $LOG"
echo
echo "== monitor files in $DIR/results =="
if ls "$DIR"/results/*.mf >/dev/null 2>&1; then
  "$BIN/OndaroMfDump" "$DIR/results" | sed 's/^/   /'
else
  echo "   none written"
fi
if [ -f "$EVENTS" ]; then
  echo "   the event command ran $(wc -l < "$EVENTS") times; its notes: $EVENTS"
else
  echo "   the event command did not run"
fi
