// The demonstration ./run.sh as a person runs it in a terminal, on the simulated receiver, ended
// by Ctrl-C (SIGINT to the script's process group, as a terminal sends it) or SIGTERM (to the
// script alone) at different moments, once or twice. Every ending stops the programs in the
// script's order, says where everything is, summarises the monitor files, gives the verdict and
// the exit code the README gives; no program of the run is left behind.
//  - Under a real X server (xvfb-run): the viewer's question is answered with Yes (xdotool), and
//    once the viewer has stored measurements of the live monitor file, Ctrl-C comes: the viewer
//    is stopped once it has stored the closed file to its end, so it stored all of it and the
//    script ends with 0; a second Ctrl-C 0.3 s later may cut that wait short, and the exit code
//    follows the verdict. Ctrl-C or SIGTERM while the question is still open: the viewer stored
//    nothing of what was recorded, and the run ends with 1. A Ctrl-C that also reaches the X
//    server (as under xvfb-run in a terminal) ends the programs on it: the script stops a
//    recorder left running, says so and ends with 1.
//  - Without a display, Ctrl-C during the set-up, right after the control program starts, as the
//    recording starts, inside the command substitutions of the script's one-second loop, twice in
//    a row, during the summary, and SIGTERM: commands of the script's PATH are slowed down (and
//    leave a mark as they start) so that the request lands where the row says. A simulated
//    receiver whose reads stall keeps the recorder from ever writing a measurement: a request (or
//    the end of the time) before anything was recorded ends with 1 and says so.
//  Whatever the ending, the last verdict line names the exit code the script ends with.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "testenv.h"

#include <csignal>
#include <unistd.h>

namespace {
// The terminal: "set -m" starts run.sh in a process group of its own with SIGINT at its default,
// as an interactive shell starts a command; Ctrl-C is SIGINT to that group. The steps after the
// run's start are done in order:
//   line:TEXT   wait until the output holds TEXT
//   mark:NAME   wait until the slowed-down command NAME starts (again)
//   sleep:S     wait S seconds
//   question    (with a display) wait until the viewer's question is open
//   stored      (with a display) answer the viewer's question with Yes and wait until its
//               database holds measurements
//   INT         Ctrl-C (SIGINT to the process group);  TERM  SIGTERM to the script alone
//   HUP2        the terminal closed: SIGHUP to the process group, and again 0.05 s later (the
//               shell of a closed terminal hands its own SIGHUP on)
//   CLOSE       the terminal closed: SIGHUP to the process group, and about 1 ms later SIGHUP and
//               SIGCONT (its shell's SIGHUP, then the kernel's)
//   STORM:N:MS  N Ctrl-Cs, each after a pause of 0 to MS milliseconds chosen at random
//   STORMTOEND:MS  Ctrl-Cs so, until run.sh has ended
//   KILLRUN, STOPRUN, CONTRUN  SIGKILL, SIGSTOP, SIGCONT to the run run.sh started (after
//               KILLRUN, end:S also says how long after the kill run.sh ended)
//   HANDOVER    (NS=1) the number of the flock that took the folder's lock, as the lock line of
//               run.sh gives it, given to a new process of run.sh's pid namespace (give_pid);
//               the lock line as that namespace shows it is shown ("the lock line in the
//               namespace now: ...")
//   ALIVE       say whether run.sh still runs ("run.sh runs on") or has ended ("run.sh ended")
//   ORPHAN      SIGKILL to run.sh, its run and the control program: the recorder is left
//               running on its own (its id in "orphan" of the work folder)
//   ENDORPHAN   SIGTERM to that recorder, and a wait until it has ended
//   SUMS        note what the set-up wrote into the folder;  SAMESUMS  say whether it is the same
//   XINT        Ctrl-C that reaches the X server as well (with a display)
//   KILLCONTROL SIGKILL to the control program the script started
//   STOPCONTROL SIGSTOP to it: it hangs, and ends only on SIGKILL
//   STUBBORNENDED:S  wait S seconds at most until the leftover of STUBBORN has ended, and say
//               when it got each SIGTERM and when it ended, counted from its first SIGTERM
//   end:S       wait S seconds at most until run.sh ends by itself; else it is killed
//   SECOND      a second ./run.sh on the same folder and port, while this one runs: its exit code,
//               how long it took, and its output follow the terminal's, marked "second: "
// Every wait for an event has a deadline of AWAIT_SECONDS (default 480, room for two loaded
// cores). A terminal that fails or is stopped ends what it started by the ids it holds: run.sh's
// process group (SIGTERM, which run.sh answers with its ordered stop; SIGKILL after 120 s), then
// the stand-in. run.sh's process id is in "run.pid" of the work folder, for the test's own
// deadline. NS=1 runs run.sh as the first process of a pid namespace of its own with its own
// /proc, as in a container (unshare).
// A stand-in with a recorder's command line (the program name, --config and the location's
// settings) runs from before the start to the end: run.sh leaves it alone.
// LATEFS=S mounts a file system (late_fs) whose one file a process of its own holds open from
// before the start to the end, and which answers the stat() of ./run.sh S seconds late; at the
// end it says how many it answered late ("late answers: N").
// STUBBORN=name: the first time the command name of the script's PATH runs, it leaves a process
// behind that holds what it inherited open (the folder's lock too) and does not end on SIGTERM:
// it notes when each one came (its id in the mark "stubborn", the SIGTERMs in "stubborn.terms").
// SLOW="name:seconds ..." slows these commands down in the script's PATH (each leaves its process
// id in its mark); RUN_SECONDS is how long
// the chain runs (default 900), as the script's argument is written; LINK=1 calls the script
// through a symbolic link in another folder; SHIM=library is loaded into the script's bash
// (LD_PRELOAD), with ONDARO_SLOW_REAP_MS and ONDARO_SLOW_HUP_US as the environment gives them.
// At the end the terminal says which processes still hold the folder's lock (every program of
// the run inherits it), if any.
const char kDriver[] = R"SH(#!/bin/bash
runsh="$1"; dir="$2"; port="$3"; build="$4"; out="$5"; work="$6"; display="$7"; shift 7
unset QT_QPA_PLATFORM
[ "$display" = 1 ] || unset DISPLAY
marks="$work/marks"; slow="$work/slowbin"
mkdir -p "$marks" "$slow"
sleep=$(command -v sleep)
for s in $SLOW; do
  name=${s%%:*}; secs=${s#*:}; real=$(command -v "$name")
  printf '#!/bin/sh\necho $$ > "%s/%s"\n"%s" %s\nexec "%s" "$@"\n' "$marks" "$name" "$sleep" "$secs" "$real" > "$slow/$name"
  chmod +x "$slow/$name"
done
stubborn=""
if [ -n "${STUBBORN:-}" ]; then
  mkfifo "$work/stubborn.fifo"
  cat > "$work/leftover.sh" <<EOS
#!/bin/bash
trap 'echo \$EPOCHREALTIME >> "$marks/stubborn.terms"' TERM
echo \$\$ > "$marks/stubborn"
while :; do read -r -t 1 <> "$work/stubborn.fifo"; done
EOS
  printf '#!/bin/sh\n[ -e "%s/stubborn.started" ] || { : > "%s/stubborn.started"; setsid "%s" </dev/null >/dev/null 2>&1 & }\nexec "%s" "$@"\n' \
    "$marks" "$marks" "$work/leftover.sh" "$(command -v "$STUBBORN")" > "$slow/$STUBBORN"
  chmod +x "$work/leftover.sh" "$slow/$STUBBORN"
fi
( exec -a "$work/standin/OndaroRecord" bash -c 'while :; do sleep 1; done' OndaroRecord --config "$dir/ondarolocation.ini" \
    --message "$dir/tmp/velrecordstatus.ini" ) &
standin=$!
control=""
pid=""
taker=""
killed_at=""
latefs=""
# Seconds since the moment given (EPOCHREALTIME), to a tenth.
since() { span "$1" "$EPOCHREALTIME"; }
# Seconds from one moment to another (EPOCHREALTIME), to a tenth.
span() { local d=$(( ${2/[.,]/} - ${1/[.,]/} )); printf '%d.%d' $((d / 1000000)) $((d % 1000000 / 100000)); }
# Ends what the terminal started (see above); bounded.
cleanup() {
  local end
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM -- -"$pid" 2>/dev/null
    end=$((SECONDS + 120))
    while kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
    kill -0 "$pid" 2>/dev/null && { echo "run.sh did not end; killed"; kill -KILL -- -"$pid" 2>/dev/null; }
    [ -z "$control" ] || kill -KILL "$control" 2>/dev/null
  fi
  [ -z "$standin" ] || kill -TERM "$standin" 2>/dev/null
  standin=""
  [ -z "$taker" ] || kill -TERM "$taker" 2>/dev/null
  taker=""
  end_latefs
}
# Ends the file system that answers late, and shows what it said.
end_latefs() {
  [ -n "$latefs" ] || return 0
  kill -TERM "$latefs" 2>/dev/null
  wait "$latefs"
  latefs=""
  cat "$work/latefs.out"
}
# On every end of the terminal, also one by a signal that bash does not let its trap take (a
# SIGTERM to the process group while a command substitution runs ends bash, running only this).
# xvfb-run may have ended with the same SIGTERM, and nobody reads the terminal's output then.
trap 'trap "" PIPE; cleanup' EXIT
trap 'trap "" PIPE; echo "the terminal was stopped"; exit 93' TERM
if [ -n "${LATEFS:-}" ]; then
  mkdir -p "$work/late"
  "$LATEFS_PROGRAM" "$work/late" "$LATEFS" "$runsh" > "$work/latefs.out" 2>&1 &
  latefs=$!
  end=$((SECONDS + 60))
  until grep -q "^ready: " "$work/latefs.out"; do
    kill -0 "$latefs" 2>/dev/null && [ $SECONDS -lt $end ] || { cat "$work/latefs.out"; latefs=""; echo "no late file system"; exit 92; }
    sleep 0.1
  done
  cat "$work/latefs.out"
fi
if [ -n "${LINK:-}" ]; then
  mkdir -p "$work/linked"
  ln -sf "$runsh" "$work/linked/run.sh"
  runsh=$work/linked/run.sh
fi
set -m
if [ -n "${XVFB_ARGS:-}" ]; then
  # "xvfb-run ./run.sh" typed in a terminal: xvfb-run leads the process group that Ctrl-C reaches,
  # its X server and run.sh are in it; "exit" below is xvfb-run's status.
  PATH="$slow:$PATH" ONDARO_DEMO_BUILD="$build" ONDARO_DEMO_PORT="$port" \
    xvfb-run $XVFB_ARGS bash -c 'echo $$ > "$0"; exec bash "$@"' "$work/script.pid" \
    "$runsh" --sim --seconds "${RUN_SECONDS:-900}" --dir "$dir" >"$out" 2>&1 &
else
  PATH="$slow:$PATH" ONDARO_DEMO_BUILD="$build" ONDARO_DEMO_PORT="$port" \
    ${NS:+unshare --pid --fork --mount-proc} env ${SHIM:+LD_PRELOAD="$SHIM"} bash "$runsh" --sim --seconds "${RUN_SECONDS:-900}" --dir "$dir" >"$out" 2>&1 &
fi
pid=$!
echo "$pid" > "$work/run.pid"
# run.sh itself (under unshare, its child).
front=$pid
if [ -n "${NS:-}" ]; then
  for ((k = 0; k < 600; k++)); do front=$(pgrep -P "$pid") && break; sleep 0.1; done
  [ -n "$front" ] || { echo "run.sh did not start in its namespace"; exit 90; }
fi
fail() { echo "$1"; exit 90; }
# Whether process ID still runs: neither gone nor a zombie (ended, its status not yet taken; also
# one of the terminal's, whose process group takes signals still).
alive() {
  local state
  IFS= read -r state 2>/dev/null < "/proc/$1/stat" || return 1
  state=${state##*) }
  [ "${state%% *}" != Z ]
}
# Waits for a condition (a command), AWAIT_SECONDS at most.
await() {
  local end=$((SECONDS + ${AWAIT_SECONDS:-480}))
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "run.sh ended early: $?"; pid=""; exit 91; }
    [ $SECONDS -lt $end ] || fail "no $* within ${AWAIT_SECONDS:-480} s"
    sleep 0.1
  done
}
question() {
  w=$(xdotool search --onlyvisible --name '^Error' 2>/dev/null | tail -1)
  [ -n "$w" ]
}
stored() {
  local db tables t sum="0"
  db=$(ls "$dir"/results/*.mfdb 2>/dev/null | head -1)
  [ -n "$db" ] && [ -s "$db" ] || return 1
  tables=$(sqlite3 -readonly -cmd '.timeout 2000' "$db" \
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB 'Measurement_*_Table' AND name NOT GLOB '*_Hour_Table'" 2>/dev/null) || return 1
  for t in $tables; do sum="$sum + (SELECT count(*) FROM $t)"; done
  [ "$(sqlite3 -readonly -cmd '.timeout 2000' "$db" "SELECT $sum" 2>/dev/null)" -ge 3 ] 2>/dev/null
}
for step in "$@"; do
  case "$step" in
    line:*) await grep -qF -- "${step#line:}" "$out" ;;
    mark:*) rm -f "$marks/${step#mark:}"; await test -e "$marks/${step#mark:}" ;;
    sleep:*) sleep "${step#sleep:}" ;;
    question) await question ;;
    stored)
      await question
      xdotool windowfocus --sync "$w" 2>/dev/null
      sleep 0.3
      xdotool key alt+y
      await stored ;;
    INT) echo "Ctrl-C"; kill -INT -- -"$pid" ;;
    XINT) # as Ctrl-C in the terminal of xvfb-run, which runs the X server in its process group
      echo "Ctrl-C"; d=${DISPLAY#*:}; kill -INT "$(tr -dc 0-9 < "/tmp/.X${d%%.*}-lock")"; kill -INT -- -"$pid" ;;
    TERM) echo "SIGTERM"; kill -TERM "$front" ;;
    HUP2) echo "SIGHUP"; kill -HUP -- -"$pid"; sleep 0.05; kill -HUP -- -"$pid" ;;
    CLOSE) echo "the terminal closed"; kill -HUP -- -"$pid"; sleep 0.001; kill -HUP -- -"$pid"; kill -CONT -- -"$pid" ;;
    STORM:*)
      n=${step#STORM:}; ms=${n#*:}; n=${n%%:*}
      echo "$n Ctrl-Cs"
      for ((k = 0; k < n; k++)); do
        kill -INT -- -"$pid" 2>/dev/null
        sleep "$(printf '0.%03d' $((RANDOM % ms)))"
      done ;;
    STORMTOEND:*)
      ms=${step#STORMTOEND:}
      echo "Ctrl-Cs until run.sh ends"
      end=$((SECONDS + ${AWAIT_SECONDS:-480}))
      while alive "$pid" && [ $SECONDS -lt $end ]; do
        kill -INT -- -"$pid" 2>/dev/null
        sleep "$(printf '0.%03d' $((RANDOM % ms)))"
      done ;;
    KILLRUN|STOPRUN|CONTRUN)
      running=$(pgrep -P "$front" -x bash)
      [ -n "$running" ] || fail "no run"
      case "$step" in KILLRUN) sig=KILL ;; STOPRUN) sig=STOP ;; CONTRUN) sig=CONT ;; esac
      echo "SIG$sig to the run"
      [ "$sig" != KILL ] || killed_at=$EPOCHREALTIME
      kill -s "$sig" "$running" ;;
    HANDOVER)
      # The flock that took the lock has ended: its number is free again.
      number=$(sed -n "s/^lock:.* FLOCK  *ADVISORY  *WRITE \\([0-9]*\\) .*/\\1/p" /proc/$front/fdinfo/9)
      [ -n "$number" ] || fail "no lock line"
      "$GIVE_PID_PROGRAM" "$front" "$number" > "$work/give.out" 2>&1 &
      taker=$!
      await grep -q "^given: " "$work/give.out"
      cat "$work/give.out"
      echo "the lock line in the namespace now: $(grep -h "^lock:" /proc/$front/root/proc/1/fdinfo/9)" ;;
    ALIVE)
      if alive "$front"; then echo "run.sh runs on"; else echo "run.sh ended"; fi ;;
    ORPHAN)
      running=$(pgrep -P "$front" -x bash)
      control=$(pgrep -P "$running" -x OndaroControl)
      recorder=$(pgrep -P "$control" -x OndaroRecord)
      [ -n "$running" ] && [ -n "$control" ] && [ -n "$recorder" ] || fail "no run, control program or recorder"
      kill -KILL "$front" "$running" "$control"
      echo "$recorder" > "$work/orphan"
      control=""
      echo "killed: run.sh, its run and the control program; the recorder (process $recorder) runs on" ;;
    ENDORPHAN)
      recorder=$(cat "$work/orphan")
      kill -TERM "$recorder"
      end=$((SECONDS + 120))
      # Once ended it is a zombie until the test program, its reaper now, takes its status.
      while alive "$recorder" && [ $SECONDS -lt $end ]; do sleep 0.1; done
      alive "$recorder" && { echo "the recorder did not end"; kill -KILL "$recorder"; } ;;
    SUMS) (cd "$dir" && md5sum usermanagement.ini ondarolocation.ini record.velcfg generate.velcfg on-event.sh cert/*.crt cert/*.key certs/*.crt certs/*.key \
             "control/config/Brannoc GmbH/OndaroControl/OndaroControl.ini") > "$work/sums" ;;
    SAMESUMS)
      if (cd "$dir" && md5sum --quiet -c "$work/sums" >/dev/null 2>&1); then echo "the set-up's files are as they were"
      else echo "the set-up's files changed"; fi ;;
    KILLCONTROL|STOPCONTROL)
      # run.sh starts the run, which starts the control program.
      control=$(pgrep -P "$(pgrep -P "$front" -x bash)" -x OndaroControl)
      [ -n "$control" ] || fail "no control program"
      if [ "$step" = KILLCONTROL ]; then kill -KILL "$control"; else kill -STOP "$control"; fi ;;
    STUBBORNENDED:*)
      stubborn=$(cat "$marks/stubborn" 2>/dev/null)
      [ -n "$stubborn" ] || fail "no leftover of $STUBBORN"
      end=$((SECONDS + ${step#STUBBORNENDED:}))
      while alive "$stubborn" && [ $SECONDS -lt $end ]; do sleep 0.1; done
      first=$(head -1 "$marks/stubborn.terms" 2>/dev/null)
      if alive "$stubborn"; then
        echo "the leftover that does not end on SIGTERM still runs $(since "$killed_at") s after the run was killed"
        kill -KILL "$stubborn"
      elif [ -z "$first" ]; then
        echo "the leftover that does not end on SIGTERM ended $(since "$killed_at") s after the run was killed, without a SIGTERM"
      else
        terms=""
        while read -r t; do terms="$terms $(span "$first" "$t") s,"; done < "$marks/stubborn.terms"
        echo "the leftover that does not end on SIGTERM got SIGTERM at$terms and ended $(since "$first") s after its first SIGTERM"
      fi ;;
    end:*)
      end=$((SECONDS + ${step#end:}))
      while kill -0 "$pid" 2>/dev/null; do
        if [ $SECONDS -ge $end ]; then
          echo "run.sh did not end within ${step#end:} s"
          [ -z "$control" ] || kill -KILL "$control" 2>/dev/null
          kill -KILL -- -"$pid"
          break
        fi
        sleep 0.1
      done
      [ -z "$killed_at" ] || alive "$pid" || echo "run.sh ended $(since "$killed_at") s after the run was killed" ;;
    SECOND)
      started=$EPOCHREALTIME
      ONDARO_DEMO_BUILD="$build" ONDARO_DEMO_PORT="$port" bash "$runsh" --sim --seconds 5 --dir "$dir" \
        >"$work/second.out" 2>&1 </dev/null
      echo "second run: exit $? after $(since "$started") s"
      sed 's/^/second: /' "$work/second.out" ;;
  esac
done
wait "$pid"
echo "exit $?"
pid="" # waited for: its id may be another's now
# Who holds the folder's lock still: every program of the run inherited it.
holders=$(find /proc/[0-9]*/fd -maxdepth 1 -type l -lname "$dir/.run.lock" 2>/dev/null | cut -d/ -f3 | sort -u | tr '\n' ' ')
[ -z "$holders" ] || echo "lock held by: $holders($(for h in $holders; do cat /proc/$h/comm; done 2>/dev/null | tr '\n' ' '))"
# run.sh under xvfb-run ends within 5 minutes (should xvfb-run not wait for it).
if [ -s "$work/script.pid" ]; then
  script=$(cat "$work/script.pid")
  for ((i = 0; i < 3000; i++)); do kill -0 "$script" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$script" 2>/dev/null; then echo "run.sh did not end"; kill -KILL "$script"; else echo "run.sh ended"; fi
fi
if kill -0 "$standin" 2>/dev/null; then echo "the stand-in runs on"; else echo "the stand-in was ended"; fi
kill -TERM "$standin" 2>/dev/null
wait "$standin"
standin=""
if [ -n "$taker" ]; then kill -TERM "$taker"; wait "$taker" 2>/dev/null; taker=""; fi
end_latefs
# The recorder of this location (its command line names the location's files) has ended; one
# left behind is reported and ended, so that it does not outlive the test.
left=$(pgrep -f -- "$dir/")
if [ -n "$left" ]; then
  echo "left behind: $(pgrep -af -- "$dir/")"
  kill -TERM $left 2>/dev/null
fi
exit 0
)SH";

QByteArray readBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A free port of 127.0.0.1 for the control program, in place of the demo's 50394.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// The terminal leads a process group of its own (with xvfb-run: xvfb-run, its X server and the
// terminal), so that the test can end all of it by the group's id.
class GroupLeaderProcess : public TestEnv::DefaultSignalsProcess
{
protected:
    void setupChildProcess() override
    {
        TestEnv::DefaultSignalsProcess::setupChildProcess();
        ::setpgid(0, 0);
    }
};

struct Run {
    QByteArray driver; // what the terminal did, and run.sh's exit code
    QByteArray text;   // what run.sh wrote
    QByteArray all() const { return driver + "\n--- run.sh ---\n" + text; }
};
}

class TstRunDemo : public QObject
{
    Q_OBJECT

    int m_run = 0;

    // Runs the terminal (under xvfb-run with a display) with its steps; false when it did not end.
    bool run(bool display, const QByteArray &slow, const QStringList &steps, Run *result,
             const QStringList &environment = QStringList())
    {
        const QString work = TestEnv::root() + QStringLiteral("/run%1").arg(++m_run);
        QDir().mkpath(work);
        const QString driver = work + QStringLiteral("/terminal.sh");
        const QString out = work + QStringLiteral("/run.out");
        {
            QFile f(driver);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(kDriver);
        }
        const quint16 port = freePort();
        if (port == 0)
            return false;
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        QStringList args{bash, driver, QStringLiteral(ONDARO_SOURCE_DIR "/run.sh"), work + QStringLiteral("/demo"),
                         QString::number(port), qEnvironmentVariable("ONDARO_BUILD_DIR"), out, work,
                         display ? QStringLiteral("1") : QStringLiteral("0")};
        args += steps;
        // The script and the programs it starts get the signals at their defaults, also when the
        // tests run with SIGINT ignored: run.sh acts on Ctrl-C as in a terminal.
        GroupLeaderProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SLOW"), QString::fromLatin1(slow));
        env.insert(QStringLiteral("LATEFS_PROGRAM"), QStringLiteral(ONDARO_LATE_FS));
        env.insert(QStringLiteral("GIVE_PID_PROGRAM"), QStringLiteral(ONDARO_GIVE_PID));
        for (const QString &e : environment)
            env.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(env);
        if (display) {
            const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
            p.start(xvfb, TestEnv::xvfbServerArgs()
                              + QStringList{QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24")} + args);
        } else {
            const QString program = args.takeFirst();
            p.start(program, args);
        }
        if (!p.waitForStarted(60000))
            return false;
        // Longer than the terminal's own waits on a loaded machine (they end it first, cleaned
        // up), within Qt Test's limit per row: past it the terminal is stopped (it ends run.sh
        // and the stand-in), and its process group killed should it not end.
        if (!p.waitForFinished(17 * 60000)) {
            // run.sh first, by its process group (the terminal wrote its id): SIGTERM, which it
            // answers with its ordered stop while the X server still runs; then the terminal's
            // group (xvfb-run, its X server, the terminal, the stand-in). SIGKILL where a group
            // does not end in time.
            const pid_t terminal = pid_t(p.processId());
            const pid_t script = pid_t(readBytes(work + QStringLiteral("/run.pid")).trimmed().toInt());
            const auto endGroup = [](pid_t group, int ms) {
                if (group <= 1)
                    return;
                ::kill(-group, SIGTERM);
                QElapsedTimer t;
                t.start();
                while (::kill(-group, 0) == 0 && t.elapsed() < ms)
                    QTest::qWait(200);
                if (::kill(-group, 0) == 0)
                    ::kill(-group, SIGKILL);
            };
            endGroup(script, 150000);
            endGroup(terminal, 20000);
            p.waitForFinished(10000);
            result->driver = p.readAll();
            result->text = readBytes(out);
            endLeftovers(result);
            // All of it: a failed check's message is cut after some 1000 characters.
            qInfo().noquote() << result->all();
            return false;
        }
        result->driver = p.readAll();
        result->text = readBytes(out);
        endLeftovers(result);
        qInfo().noquote() << result->all();
        return true;
    }

    // Every process the terminal started, and what they started in turn, has ended once the
    // terminal has: this program reaps what they left behind (it is their subreaper), so they are
    // all below it. What still runs is ended here and named in the terminal's output.
    static void endLeftovers(Run *result)
    {
        const int left = TestEnv::endDescendants(30000);
        if (left > 0)
            result->driver += "\nprocesses left after the terminal ended: " + QByteArray::number(left) + "\n";
    }

    // The exit code run.sh ended with (-1 when the terminal did not see it end).
    static int exitCode(const Run &r)
    {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(^|\\n)exit (\\d+)\\n")).match(QString::fromUtf8(r.driver));
        return m.hasMatch() ? m.captured(2).toInt() : -1;
    }

    // What every ending holds: the folders and logs, the monitor-file summary, no program left,
    // and a last line whose verdict names the exit code the script ended with.
    static void checkEnding(const Run &r, const QList<QByteArray> &allowed = {})
    {
        QVERIFY2(r.text.contains("\n== where everything is ==\n"), r.all().constData());
        QVERIFY2(r.text.contains("\n== monitor files in "), r.all().constData());
        QVERIFY2(!r.driver.contains("left behind"), r.all().constData());
        QVERIFY2(!r.driver.contains("ended early"), r.all().constData());
        QVERIFY2(!r.driver.contains("did not end within"), r.all().constData());
        QVERIFY2(!r.driver.contains("lock held by"), r.all().constData());
        QVERIFY2(!r.driver.contains("processes left after the terminal ended"), r.all().constData());
        QVERIFY2(r.driver.contains("\nthe stand-in runs on\n"), r.all().constData());
        for (const char *bad : {"did not end in time", "did not store everything", "unbound variable", "command not found",
                                "unexpected EOF", "syntax error"})
            QVERIFY2(allowed.contains(bad) || !r.text.contains(bad), r.all().constData());
        const QList<QByteArray> lines = r.text.trimmed().split('\n');
        const int code = exitCode(r);
        QVERIFY2(code == 0 || code == 1, r.all().constData());
        QVERIFY2(lines.last().startsWith("== ") && lines.last().endsWith(" (exit code " + QByteArray::number(code) + ") =="),
                 r.all().constData());
        QCOMPARE(r.text.contains("== the run went as it should (exit code 0) =="), code == 0);
    }

    // Measurements and events the monitor files of the run's folder hold, counted apart from the
    // script (-1 when they cannot be read).
    int recordsInMonitorFiles() const
    {
        const QString results = TestEnv::root() + QStringLiteral("/run%1/demo/results").arg(m_run);
        const QStringList files = QDir(results).entryList({QStringLiteral("*.mf")}, QDir::Files, QDir::Name);
        if (files.isEmpty())
            return 0;
        QStringList args{QStringLiteral("--events"), QStringLiteral("0")};
        for (const QString &f : files)
            args << results + QLatin1Char('/') + f;
        QProcess dump;
        dump.start(TestEnv::binDir() + QStringLiteral("/OndaroMfDump"), args);
        if (!dump.waitForFinished(120000) || dump.exitCode() != 0)
            return -1;
        int n = 0;
        const QRegularExpression count(QStringLiteral("(\\d+) (measurement|event)(,|$)"));
        for (const QByteArray &line : dump.readAllStandardOutput().split('\n')) {
            if (!line.startsWith("  records: "))
                continue;
            for (auto it = count.globalMatch(QString::fromUtf8(line)); it.hasNext();)
                n += it.next().captured(1).toInt();
        }
        return n;
    }

    // The steps that set the terminal's environment (RUN_SECONDS=, LINK=, ONDARO_SLOW_*=, SLOW=,
    // LATEFS=, NS=, STUBBORN=, and SHIM for the library that slows bash down), taken out of the steps.
    static QStringList takeEnvironment(QStringList *steps)
    {
        QStringList environment;
        for (const QString &step : QStringList(*steps))
            if (step.startsWith(QLatin1String("RUN_SECONDS=")) || step.startsWith(QLatin1String("LINK="))
                || step.startsWith(QLatin1String("ONDARO_SLOW_")) || step.startsWith(QLatin1String("SLOW="))
                || step.startsWith(QLatin1String("LATEFS=")) || step.startsWith(QLatin1String("NS="))
                || step.startsWith(QLatin1String("STUBBORN="))) {
                environment << step;
                steps->removeOne(step);
            } else if (step == QLatin1String("SHIM")) {
                environment << QStringLiteral("SHIM=" ONDARO_SLOW_BASH);
                steps->removeOne(step);
            }
        return environment;
    }

    // Runs bash with these arguments to its end (killed after ten minutes): whether it ended with
    // exit code 0; its output in out.
    static bool runBash(const QStringList &args, QByteArray *out)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("bash"), args);
        if (!p.waitForStarted())
            return false;
        const bool ended = p.waitForFinished(600000);
        *out = p.readAll();
        if (!ended) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        for (const char *tool : {"bash", "sqlite3", "pgrep"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("bash, sqlite3 or pgrep is not installed: the demonstration is not run");
        QVERIFY(TestEnv::becomeSubreaper());
    }

    void ctrlCStopsInOrder_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("request"); // as the headings name it ("A|B": either)
        QTest::addColumn<int>("stored");         // 1 all of it, 0 nothing, -1 the verdict decides, 2 the X server ended
        QTest::newRow("one Ctrl-C") << QStringList{"stored", "INT"} << QByteArray("Ctrl-C") << 1;
        QTest::newRow("two Ctrl-Cs 0.3 s apart") << QStringList{"stored", "INT", "sleep:0.3", "INT"} << QByteArray("Ctrl-C")
                                                 << -1;
        QTest::newRow("Ctrl-C while the viewer's question is open") << QStringList{"question", "INT"} << QByteArray("Ctrl-C")
                                                                    << 0;
        QTest::newRow("two Ctrl-Cs 0.3 s apart while the viewer's question is open")
            << QStringList{"question", "INT", "sleep:0.3", "INT"} << QByteArray("Ctrl-C") << 0;
        QTest::newRow("SIGTERM while the viewer's question is open") << QStringList{"question", "TERM"}
                                                                     << QByteArray("SIGTERM") << 0;
        // One request, whichever of the two the script takes first: the wait for the viewer is
        // not cut short.
        QTest::newRow("SIGTERM and a Ctrl-C 0.05 s apart") << QStringList{"stored", "TERM", "sleep:0.05", "INT"}
                                                           << QByteArray("SIGTERM|Ctrl-C") << 1;
        // The programs on the display end with their X server, the control program maybe before
        // it has stopped the recorder: the script stops a recorder left running itself.
        QTest::newRow("Ctrl-C that ends the X server too") << QStringList{"stored", "XINT"} << QByteArray("Ctrl-C") << 2;
    }
    // With a display: the viewer follows the live monitor file and stores what it reads once its
    // question is answered with Yes.
    void ctrlCStopsInOrder()
    {
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, request);
        QFETCH(int, stored);
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xvfb-run or xdotool is not installed: the demonstration is not run under X");
        Run r;
        QVERIFY2(run(true, QByteArray(), steps, &r), r.all().constData());
        checkEnding(r);
        if (QTest::currentTestFailed())
            return;
        bool heading = false;
        for (const QByteArray &name : request.split('|'))
            heading = heading || r.text.contains("== " + name + "; stopping: the recorder, then the viewer");
        QVERIFY2(heading, r.all().constData());
        if (stored != 2)
            QVERIFY2(r.text.contains("the control program ended (exit code 0) and stopped the recorder"), r.all().constData());
        // The viewer opens on a monitor file the recorder has written measurements into.
        QVERIFY2(r.text.contains("     records: ")
                     && (r.text.contains("\n   this run wrote 1 monitor file: ") || r.text.contains(" monitor files: ")),
                 r.all().constData());
        QVERIFY2(!r.text.contains("nothing was recorded"), r.all().constData());
        if (stored == 1) {
            QCOMPARE(exitCode(r), 0);
            QVERIFY2(r.text.contains(" events: all of it"), r.all().constData());
            for (const char *bad : {"NOT all of it", "the run did not go as it should", "the wait for the viewer was ended"})
                QVERIFY2(!r.text.contains(bad), r.all().constData());
        } else if (stored == 0) {
            // What was recorded is not in the viewer's database: no success is claimed.
            QCOMPARE(exitCode(r), 1);
            QVERIFY2(r.text.contains("   the viewer stored nothing (no database "), r.all().constData());
            QVERIFY2(r.text.contains(" events: NOT all of it\n"), r.all().constData());
            QVERIFY2(r.text.contains("\n== the run did not go as it should: the viewer stored nothing (exit code 1) ==\n"),
                     r.all().constData());
        } else if (stored == 2) {
            QCOMPARE(exitCode(r), 1);
            QVERIFY2(r.text.contains("\n   the X server of display "), r.all().constData());
            QVERIFY2(r.text.contains("\n== the run did not go as it should: the X server ended"), r.all().constData());
        } else {
            // The second Ctrl-C may have ended the viewer's wait: the verdict says whether it
            // stored all of it, and the exit code follows it.
            const bool all = r.text.contains(" events: all of it");
            QVERIFY2(all || r.text.contains(" events: NOT all of it"), r.all().constData());
            QVERIFY2(all || r.text.contains("the wait for the viewer was ended (Ctrl-C)"), r.all().constData());
            QCOMPARE(exitCode(r), all ? 0 : 1);
            QVERIFY2(all || r.text.contains("== the run did not go as it should: the viewer did not store all of it (exit code 1) =="),
                     r.all().constData());
        }
        // The recorder ended in order, on the control program's stop, not on the Ctrl-C (where the
        // control program ended with the X server, on the script's SIGTERM).
        const QByteArray recorderLog = readBytes(TestEnv::root() + QStringLiteral("/run%1/demo/tmp/OndaroRecord.log").arg(m_run));
        QVERIFY2(recorderLog.contains("Bye, bye..."), recorderLog.constData());
        if (stored != 2)
            QVERIFY2(!recorderLog.contains("CtrlCException"), recorderLog.constData());
    }

    void everyStopRequestEndsInOrder_data()
    {
        QTest::addColumn<QByteArray>("slow");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("stalled");       // the receiver's reads stall: nothing is ever recorded
        QTest::addColumn<QByteArray>("heading");  // a pattern
        QTest::addColumn<int>("exitCode");        // -1: follows what the monitor files hold
        QTest::addColumn<QByteArray>("verdict");  // the last line, a pattern
        const QByteArray chain = "stopping: the recorder, then the viewer once it has read to the end, then the steward ==";
        const QByteArray fine = "== the run went as it should \\(exit code 0\\) ==";
        const QByteArray notStarted = "== stopped \\(Ctrl-C\\) before the control program had started: nothing was recorded \\(exit code 1\\) ==";
        const QByteArray nothing = "== stopped \\(Ctrl-C\\) before the recorder had written a measurement: nothing was recorded \\(exit code 1\\) ==";
        QTest::newRow("Ctrl-C during the set-up")
            << QByteArray("openssl:3") << QStringList{"line:== certificates and users ==", "INT"} << false
            << QByteArray("== Ctrl-C while making the certificates: stopping \\(the chain had not started\\) ==") << 1 << notStarted;
        // The control program may have said that its server runs, or not yet: either way nothing
        // was recorded.
        QTest::newRow("Ctrl-C 0.3 s after the control program starts")
            << QByteArray() << QStringList{"line:== starting the control program", "sleep:0.3", "INT"} << false
            << QByteArray("== Ctrl-C(; | while starting the control program: )stopping") << 1
            << "(" + notStarted + "|" + nothing + ")";
        QTest::newRow("Ctrl-C as the recording starts")
            << QByteArray() << QStringList{"line:== recording for", "INT"} << true << "== Ctrl-C; " + chain << 1 << nothing;
        QTest::newRow("two Ctrl-Cs 0.3 s apart as the recording starts")
            << QByteArray() << QStringList{"line:== recording for", "INT", "sleep:0.3", "INT"} << true << "== Ctrl-C; " + chain
            << 1 << nothing;
        QTest::newRow("Ctrl-C as the recording starts, the receiver delivering")
            << QByteArray() << QStringList{"line:== recording for", "INT"} << false << "== Ctrl-C; " + chain << -1
            << "(" + fine + "|" + nothing + ")";
        QTest::newRow("Ctrl-C while the recorder waits for its first measurement")
            << QByteArray() << QStringList{"line:status  : ", "INT"} << true << "== Ctrl-C; " + chain << 1 << nothing;
        QTest::newRow("SIGTERM while the recorder waits for its first measurement")
            << QByteArray() << QStringList{"line:status  : ", "TERM"} << true << "== SIGTERM; " + chain << 1
            << QByteArray(nothing).replace("Ctrl-C", "SIGTERM");
        QTest::newRow("the time is up before the first measurement")
            << QByteArray() << QStringList{"RUN_SECONDS=4"} << true << QByteArray("\n== stopping: the recorder") << 1
            << QByteArray("== the run did not go as it should: nothing was recorded \\(exit code 1\\) ==");
        QTest::newRow("Ctrl-C inside a command substitution of the loop")
            << QByteArray("head:2") << QStringList{"line:live monitor file:", "mark:head", "INT"} << false
            << "== Ctrl-C; " + chain << 0 << fine;
        QTest::newRow("two Ctrl-Cs 0.3 s apart in the run")
            << QByteArray() << QStringList{"line:live monitor file:", "INT", "sleep:0.3", "INT"} << false
            << "== Ctrl-C; " + chain << 0 << fine;
        QTest::newRow("two Ctrl-Cs 0.05 s apart in the run")
            << QByteArray() << QStringList{"line:live monitor file:", "INT", "sleep:0.05", "INT"} << false
            << "== Ctrl-C; " + chain << 0 << fine;
        QTest::newRow("a second Ctrl-C while the summary is written")
            << QByteArray("ls:2") << QStringList{"line:live monitor file:", "INT", "mark:ls", "INT"} << false
            << "== Ctrl-C; " + chain << 0 << fine;
        QTest::newRow("SIGTERM in the run")
            << QByteArray() << QStringList{"line:live monitor file:", "TERM"} << false << "== SIGTERM; " + chain << 0 << fine;
        // bash can hold the SIGTERM's trap back, and each "wait" then answers with its status: the
        // control program's own status counts, and the two requests are one.
        QTest::newRow("SIGTERM and a Ctrl-C 0.05 s apart in the run")
            << QByteArray() << QStringList{"line:live monitor file:", "TERM", "sleep:0.05", "INT"} << false
            << "== (SIGTERM|Ctrl-C); " + chain << 0 << fine;
        QTest::newRow("SIGTERM and a Ctrl-C 0.3 s apart in the run")
            << QByteArray() << QStringList{"line:live monitor file:", "TERM", "sleep:0.3", "INT"} << false
            << "== (SIGTERM|Ctrl-C); " + chain << 0 << fine;
        QTest::newRow("called through a symbolic link, SIGTERM in the run")
            << QByteArray() << QStringList{"LINK=1", "line:live monitor file:", "TERM"} << false << "== SIGTERM; " + chain
            << 0 << fine;
        // A second run on the folder leaves it as this one uses it, and says why it ends: while
        // the first records, and while the first sets the folder up.
        QTest::newRow("a second ./run.sh on the folder, then SIGTERM")
            << QByteArray() << QStringList{"line:live monitor file:", "SECOND", "TERM"} << false << "== SIGTERM; " + chain
            << 0 << fine;
        QTest::newRow("a second ./run.sh at the first's set-up, then SIGTERM")
            << QByteArray("openssl:2") << QStringList{"line:== certificates and users ==", "SECOND", "line:live monitor file:", "TERM"}
            << false << "== SIGTERM; " + chain << 0 << fine;
        // The terminal closed while recording: its SIGHUPs are one stop request, and the ordered
        // stop is not cut short.
        QTest::newRow("the terminal closed while recording")
            << QByteArray() << QStringList{"line:live monitor file:", "HUP2"} << false << "== SIGHUP; " + chain << 0 << fine;
        // Ctrl-Cs at random moments, bash made slow to swap its SIGINT handler: none is lost or
        // loops, the run ends in order within its bounds.
        QTest::newRow("a storm of Ctrl-Cs during the set-up")
            << QByteArray("openssl:2") << QStringList{"SHIM", "line:== certificates and users ==", "STORM:30:100", "end:300"} << false
            << QByteArray("== Ctrl-C while making the certificates: stopping \\(the chain had not started\\) ==") << 1 << notStarted;
        QTest::newRow("a storm of Ctrl-Cs as the recording starts")
            << QByteArray() << QStringList{"SHIM", "line:== recording for", "STORM:40:100", "end:300"} << false
            << "== Ctrl-C; " + chain << -1 << "(" + fine + "|" + nothing + ")";
        // Ctrl-Cs every few milliseconds while the run ends as its time is up, bash made slow to take
        // the status of a child that ended: a wait they cut short just then loses the status, and
        // the exit code is still the one the last line states.
        QTest::newRow("Ctrl-Cs every few ms as the run ends")
            << QByteArray() << QStringList{"SHIM", "ONDARO_SLOW_REAP_MS=10", "RUN_SECONDS=6", "line:== where everything is ==", "STORMTOEND:4", "end:300"}
            << false << QByteArray("\n== stopping: the recorder") << -1 << "(" + fine + "|== the run did not go as it should: nothing was recorded \\(exit code 1\\) ==)";
        // "08" is a decimal number of seconds.
        QTest::newRow("--seconds 08")
            << QByteArray() << QStringList{"RUN_SECONDS=08"} << false
            << QByteArray("\n== recording for 8 s \\(Ctrl-C ends earlier\\) ==\n[\\s\\S]*\n== stopping: the recorder") << -1
            << "(" + fine + "|== the run did not go as it should: nothing was recorded \\(exit code 1\\) ==)";
    }
    // Without a display (the desk programs are not started).
    void everyStopRequestEndsInOrder()
    {
        QFETCH(QByteArray, slow);
        QFETCH(QStringList, steps);
        QFETCH(bool, stalled);
        QFETCH(QByteArray, heading);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, verdict);
        QStringList environment = takeEnvironment(&steps);
        if (stalled)
            environment << QStringLiteral("ONDARO_SIM_STALL_MS=0") << QStringLiteral("ONDARO_SIM_STALL_COUNT=0");
        Run r;
        QVERIFY2(run(false, slow, steps, &r, environment), r.all().constData());
        checkEnding(r);
        if (QTest::currentTestFailed())
            return;
        const QString text = QString::fromUtf8(r.text);
        QVERIFY2(text.contains(QRegularExpression(QString::fromLatin1(heading))), r.all().constData());
        QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\n%1\n").arg(QString::fromLatin1(verdict)))), r.all().constData());
        // What the monitor files hold decides, counted apart from the script.
        const int records = recordsInMonitorFiles();
        QVERIFY2(records >= 0, r.all().constData());
        if (exitCode == -1)
            exitCode = records > 0 ? 0 : 1;
        QCOMPARE(this->exitCode(r), exitCode);
        QCOMPARE(records > 0, exitCode == 0);
        if (r.text.contains("; stopping: the recorder") || r.text.contains("\n== stopping: the recorder")) {
            QVERIFY2(r.text.contains("the control program ended (exit code 0) and stopped the recorder"), r.all().constData());
            if (records > 0)
                QVERIFY2(r.text.contains("\n   this run wrote 1 monitor file: ") || r.text.contains(" monitor files: "),
                         r.all().constData());
            else
                QVERIFY2(r.text.contains("\n   this run wrote no monitor file: nothing was recorded\n"), r.all().constData());
        }
        if (records > 0) {
            QVERIFY2(r.text.contains("     records: ") && !r.text.contains("   none written"), r.all().constData());
            const QByteArray recorderLog =
                readBytes(TestEnv::root() + QStringLiteral("/run%1/demo/tmp/OndaroRecord.log").arg(m_run));
            QVERIFY2(recorderLog.contains("Bye, bye...") && !recorderLog.contains("CtrlCException"), recorderLog.constData());
        } else {
            QVERIFY2(r.text.contains("   none written"), r.all().constData());
        }
        // A termination request is told as what it is.
        if (steps.contains(QStringLiteral("TERM")) && !steps.contains(QStringLiteral("INT")))
            QVERIFY2(!r.text.contains("Ctrl-C;") && !r.text.contains("(Ctrl-C)"), r.all().constData());
        // The second run ended at once with 1, named who holds the folder and wrote nothing.
        if (steps.contains(QStringLiteral("SECOND"))) {
            QVERIFY2(("\n" + r.driver).contains("\nsecond run: exit 1 after "), r.all().constData());
            QVERIFY2(QString::fromUtf8(r.driver).contains(QRegularExpression(
                         QStringLiteral("\nsecond: The folder [^\n]+ is in use by another run: [^\n]*\\(process \\d+\\)"))),
                     r.all().constData());
            QVERIFY2(!r.driver.contains("second: ==") && !r.text.contains("did not start"), r.all().constData());
        }
    }

    // "xvfb-run ./run.sh" in a terminal: Ctrl-C reaches xvfb-run, its X server and the script.
    // xvfb-run waits for the script and then ends with 130, what the shell sees: the script's last
    // lines say so beside its own exit code.
    void ctrlCInTheTerminalOfXvfbRun()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
            QSKIP("xvfb-run is not installed");
        Run r;
        QVERIFY2(run(false, QByteArray(), {"line:live monitor file:", "sleep:1", "INT"}, &r,
                     {"XVFB_ARGS=" + TestEnv::xvfbServerArgs().join(QLatin1Char(' '))}),
                 r.all().constData());
        QVERIFY2(r.driver.contains("\nrun.sh ended\n"), r.all().constData());
        QCOMPARE(exitCode(r), 130);
        QVERIFY2(!r.driver.contains("left behind"), r.all().constData());
        QVERIFY2(r.driver.contains("\nthe stand-in runs on\n"), r.all().constData());
        QVERIFY2(r.text.contains("== Ctrl-C; stopping: the recorder"), r.all().constData());
        const QList<QByteArray> lines = r.text.trimmed().split('\n');
        QVERIFY2(lines.size() > 3, r.all().constData());
        QVERIFY2(lines.last().startsWith("== ") && lines.last().endsWith(" (exit code 1) =="), r.all().constData());
        QVERIFY2(lines.at(lines.size() - 3).startsWith("   xvfb-run (process ")
                     && lines.at(lines.size() - 3).endsWith(", which runs this script, got the Ctrl-C too: once the script has ended it")
                     && lines.at(lines.size() - 2) == "   ends with 130, and that is what the shell sees, not the script's exit code below",
                 r.all().constData());
    }

    void aControlProgramThatDiesOrHangsIsEnded_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QByteArray>("heading");
        QTest::addColumn<QByteArray>("ended"); // how the control program ended
        QTest::newRow("killed while recording")
            << QStringList{"line:live monitor file:", "KILLCONTROL", "end:180"} << QByteArray("\n== stopping: the recorder")
            << QByteArray("ended by signal 9 (SIGKILL)");
        // The script waits 30 s for the control program before it kills it.
        QTest::newRow("hangs when it is to stop")
            << QStringList{"line:live monitor file:", "STOPCONTROL", "INT", "end:240"}
            << QByteArray("\n== Ctrl-C; stopping: the recorder") << QByteArray("ended by signal 9 (SIGKILL)");
    }
    // The control program ends without stopping its recorder: the script ends all the same, within
    // its bounds, stops the recorder the control program started (and nothing else) and ends with 1.
    void aControlProgramThatDiesOrHangsIsEnded()
    {
        QFETCH(QStringList, steps);
        QFETCH(QByteArray, heading);
        QFETCH(QByteArray, ended);
        Run r;
        QVERIFY2(run(false, QByteArray(), steps, &r), r.all().constData());
        QVERIFY2(!r.driver.contains("did not end within"), r.all().constData());
        checkEnding(r, {"did not end in time"});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(exitCode(r), 1);
        QVERIFY2(r.text.contains(heading), r.all().constData());
        QVERIFY2(r.text.contains("\n   the control program " + ended + "\n"), r.all().constData());
        QVERIFY2(r.text.contains("\n   the control program left the recorder running: OndaroRecord (process "),
                 r.all().constData());
        QVERIFY2(r.text.contains("the control program left the recorder running (exit code 1) ==\n"), r.all().constData());
        QVERIFY2(recordsInMonitorFiles() > 0, r.all().constData());
        // The recorder was ended in order, on the script's SIGTERM.
        const QByteArray recorderLog = readBytes(TestEnv::root() + QStringLiteral("/run%1/demo/tmp/OndaroRecord.log").arg(m_run));
        QVERIFY2(recorderLog.contains("Bye, bye..."), recorderLog.constData());
    }

    void aKilledOrStoppedRunIsNotLeftRecording_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("SIGKILL to the run while recording") << QStringList{"line:live monitor file:", "KILLRUN", "end:240"};
        // In a container (a pid namespace with its own /proc) the lock's line holds the number of
        // the short-lived flock that took the lock as that namespace sees it: 0 once it has ended,
        // and another process's number once that number is given again.
        QTest::newRow("SIGKILL to the run in a pid namespace, the number of the lock's taker given to another")
            << QStringList{"NS=1", "line:live monitor file:", "HANDOVER", "KILLRUN", "end:240"};
        // The run left a process that does not end on SIGTERM: it is killed once the waits of 30 s
        // and 20 s are over, timed by the clock also where every step of ./run.sh is slow (here its
        // naps: sleep starts 0.3 s late, as on a loaded machine). Meanwhile a file system answers
        // every stat() of ./run.sh 30 s late, and a process holds a file of it open: neither the
        // second run's search nor the killed run's looks at that file.
        QTest::newRow("SIGKILL to the run, a leftover that does not end on SIGTERM, a file system answering ./run.sh late")
            << QStringList{"LATEFS=30", "SLOW=sleep:0.3", "STUBBORN=openssl", "line:live monitor file:", "SECOND", "KILLRUN",
                           "STUBBORNENDED:120", "end:240"};
        // Stopped, it has not ended: run.sh waits (and says so each time), and goes on waiting once
        // the run goes on; a Ctrl-C to a stopped run lets it go on and end in order.
        QTest::newRow("SIGSTOP, SIGCONT, SIGSTOP to the run, then Ctrl-C")
            << QStringList{"line:live monitor file:", "STOPRUN", "sleep:2", "ALIVE", "CONTRUN", "sleep:2", "ALIVE",
                           "STOPRUN", "sleep:2", "ALIVE", "INT", "end:240"};
    }
    // The run (scripts/run-work.sh) killed: run.sh stops what it left running in the folder - the
    // processes that hold the folder's lock: the control program, which stops its recorder in
    // order - names them, and ends with 1. A stopped run is not an ended one.
    void aKilledOrStoppedRunIsNotLeftRecording()
    {
        QFETCH(QStringList, steps);
        const QStringList environment = takeEnvironment(&steps);
        if (environment.contains(QStringLiteral("LATEFS=30"))) {
            if (!QFile::exists(QStringLiteral("/dev/fuse")))
                QSKIP("no /dev/fuse: a file system that answers late cannot be made here");
            if (::geteuid() != 0)
                QSKIP("a file system over /dev/fuse is mounted by root only");
        }
        if (environment.contains(QStringLiteral("NS=1"))) {
            if (::geteuid() != 0)
                QSKIP("a process number is handed over by root only");
            QProcess probe;
            probe.start(QStringLiteral("unshare"), {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                                                    QStringLiteral("true")});
            if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
                QSKIP("no pid namespace with a /proc of its own can be made here (unshare)");
        }
        Run r;
        QVERIFY2(run(false, QByteArray(), steps, &r, environment), r.all().constData());
        for (const char *bad : {"lock held by", "left behind", "processes left after the terminal ended", "did not end within",
                                "run.sh ended\n", "still runs"})
            QVERIFY2(!r.driver.contains(bad), r.all().constData());
        QVERIFY2(r.driver.contains("\nthe stand-in runs on\n"), r.all().constData());
        const QList<QByteArray> lines = r.text.trimmed().split('\n');
        const QByteArray recorderLog = readBytes(TestEnv::root() + QStringLiteral("/run%1/demo/tmp/OndaroRecord.log").arg(m_run));
        QVERIFY2(recorderLog.contains("Bye, bye..."), recorderLog.constData());
        const QString driver = QString::fromUtf8(r.driver);
        // Seconds the terminal measured ("... N.N s ..." after the text given), -1 when it did not.
        const auto seconds = [&driver](const QString &before) {
            const QRegularExpressionMatch m =
                QRegularExpression(QRegularExpression::escape(before) + QStringLiteral("(\\d+\\.\\d) s")).match(driver);
            return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
        };
        if (steps.contains(QStringLiteral("KILLRUN"))) {
            QCOMPARE(exitCode(r), 1);
            QVERIFY2(QString::fromUtf8(r.text).contains(QRegularExpression(QStringLiteral(
                         "\n   the run \\(process \\d+\\) was ended by signal 9 \\(SIGKILL\\) before it could end in order; it left "
                         "running in the folder\n   [^\n]+ \\(holding its lock\\): [^\n]*OndaroControl \\(process \\d+\\)[^\n]*; "
                         "./run.sh stops them\n"))),
                     r.all().constData());
            QCOMPARE(lines.last(), QByteArray("== the run was ended by signal 9 (SIGKILL) before it could end in order; ./run.sh "
                                              "stopped what it left running (exit code 1) =="));
            if (environment.contains(QStringLiteral("NS=1"))) {
                // The lock line as the namespace shows it names the new process, not the flock
                // that took the lock.
                const QRegularExpressionMatch number = QRegularExpression(QStringLiteral(
                    "(?:^|\n)given: \\d+ is process (\\d+) of the namespace\nthe lock line in the namespace now: "
                    "lock:\\s+\\d+: FLOCK +ADVISORY +WRITE (\\d+) ")).match(driver);
                QVERIFY2(number.hasMatch() && number.captured(1) == number.captured(2), r.all().constData());
            }
            if (environment.contains(QStringLiteral("LATEFS=30"))) {
                // The second run was refused within a few seconds, and the file system asked
                // nothing of either run.sh. The leftover got its second SIGTERM once the first
                // wait of 30 s was over, and SIGKILL once the second one of 20 s was (10 s more
                // at most, for the steps of ./run.sh on two loaded cores, where starting a nap
                // can take a second or more); the killed run ended within its waits (60 s at
                // most, and as much for its steps).
                QVERIFY2(driver.contains(QLatin1String("\nlate answers: 0\n")), r.all().constData());
                QVERIFY2(driver.contains(QLatin1String("\nsecond run: exit 1 after ")), r.all().constData());
                const double second = seconds(QStringLiteral("\nsecond run: exit 1 after "));
                QVERIFY2(second >= 0 && second < 10, r.all().constData());
                const QRegularExpressionMatch terms = QRegularExpression(QStringLiteral(
                    "\nthe leftover that does not end on SIGTERM got SIGTERM at 0\\.0 s, (\\d+\\.\\d) s, and ended (\\d+\\.\\d) s "
                    "after its first SIGTERM\n")).match(driver);
                QVERIFY2(terms.hasMatch(), r.all().constData());
                const double again = terms.captured(1).toDouble(), killed = terms.captured(2).toDouble();
                QVERIFY2(again >= 30 && again < 40, r.all().constData());
                QVERIFY2(killed >= 50 && killed < 60, r.all().constData());
                const double ended = seconds(QStringLiteral("\nrun.sh ended "));
                QVERIFY2(ended >= killed && ended < 60 + 10, r.all().constData());
                QVERIFY2(QString::fromUtf8(r.text).contains(QRegularExpression(QStringLiteral(
                             "\n   leftover.sh \\(process \\d+\\) did not end in time; killed\n"))),
                         r.all().constData());
            }
            return;
        }
        checkEnding(r);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(r.driver.count("run.sh runs on\n"), 3);
        QCOMPARE(r.text.count(" was stopped by signal 19 (SIGSTOP): ./run.sh waits\n"), 2);
        QVERIFY2(r.text.contains("== Ctrl-C; stopping: the recorder"), r.all().constData());
        QVERIFY2(r.text.contains("the control program ended (exit code 0) and stopped the recorder"), r.all().constData());
        QCOMPARE(exitCode(r), 0);
    }

    // The terminal closed during the set-up, again and again, bash made slow in the trap of the
    // first SIGHUP, so that the second one comes inside it: every close ends the run in order.
    void everyCloseOfTheTerminalEndsTheRun()
    {
        for (int i = 0; i < 12; ++i) {
            QStringList steps{"SHIM", "ONDARO_SLOW_HUP_US=300", "line:== certificates and users ==", "CLOSE", "end:120"};
            const QStringList environment = takeEnvironment(&steps);
            Run r;
            QVERIFY2(run(false, QByteArray("openssl:2"), steps, &r, environment), r.all().constData());
            checkEnding(r);
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(exitCode(r), 1);
            QVERIFY2(r.text.contains("\n== SIGHUP while making the certificates: stopping (the chain had not started) ==\n"),
                     r.all().constData());
            QVERIFY2(r.text.trimmed().endsWith(
                         "\n== stopped (SIGHUP) before the control program had started: nothing was recorded (exit code 1) =="),
                     r.all().constData());
        }
    }

    // The front's traps alone: a second signal (a closed terminal's second SIGHUP, a SIGTERM, a
    // Ctrl-C) comes before each command that the first one's trap runs in turn, so the nested trap
    // runs at every point of the other; each time the run gets the first request.
    void aNestedSignalLosesNoRequest()
    {
        QByteArray out;
        QVERIFY2(runBash({QStringLiteral(ONDARO_SOURCE_DIR "/tests/demo/nested_requests.sh"),
                          QStringLiteral(ONDARO_SOURCE_DIR "/scripts/run-front-requests.sh")},
                         &out),
                 out.constData());
        QVERIFY2(out.contains(" cases, 0 lost\n"), out.constData());
    }

    // A stop request whose trap runs while bash parses a "$(...)" it expands is lost: bash (5.2)
    // runs neither the trap nor the substitution and says "unexpected EOF while looking for
    // matching `)'". The scripts write their command substitutions with backquotes, which bash
    // takes apart without its parser. The probe: a loop of substitutions under a storm of
    // requests loses no trap with backquotes (with "$(...)" it is told how many were lost here);
    // and the scripts hold no "$(...)" nor "<(...)" (a comment or an escaped "\$(" aside).
    void noRequestIsLostToACommandSubstitution()
    {
        const char probe[] = R"SH(
form=$1; err=$2
trap 'rm -f "$err.ready"' EXIT
body='f() { N=$((N + 1)); }; trap f USR1; : > "$0.ready"; for ((i = 0; i < 1000; i++)); do '
case "$form" in
  backquotes) body="$body"'x=`kill -l 9`; done' ;;
  dollar) body="$body"'x=$(kill -l 9); done' ;;
esac
bash -c "$body" "$err" 2> "$err" &
pid=$!
for ((w = 0; w < 3000; w++)); do [ -e "$err.ready" ] && break; sleep 0.01; done
while kill -USR1 "$pid" 2>/dev/null; do sleep "0.00$((RANDOM % 3))"; done
wait "$pid"
echo "status $?"
echo "lost $(grep -c 'unexpected EOF' "$err")"
)SH";
        QTemporaryDir tmp(TestEnv::root() + QStringLiteral("/probe-XXXXXX"));
        QVERIFY(tmp.isValid());
        int lost[2] = {-1, -1};
        const char *forms[2] = {"backquotes", "dollar"};
        for (int i = 0; i < 2; ++i) {
            QByteArray out;
            QVERIFY2(runBash({QStringLiteral("-c"), QString::fromLatin1(probe), QStringLiteral("probe"),
                              QString::fromLatin1(forms[i]), tmp.filePath(QStringLiteral("err"))},
                             &out),
                     out.constData());
            QVERIFY2(out.contains("status 0\n"), out.constData());
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("lost (\\d+)")).match(QString::fromUtf8(out));
            QVERIFY2(m.hasMatch(), out.constData());
            lost[i] = m.captured(1).toInt();
        }
        QCOMPARE(lost[0], 0);
        qInfo("with \"$(...)\", %d of the requests' traps were lost in 1000 substitutions", lost[1]);

        const QRegularExpression substitution(QStringLiteral("(?<!\\\\)\\$\\((?!\\()|<\\("));
        for (const char *script : {"run.sh", "scripts/run-work.sh", "scripts/run-front-requests.sh"}) {
            const QByteArray text = readBytes(QStringLiteral(ONDARO_SOURCE_DIR "/") + QLatin1String(script));
            QVERIFY2(!text.isEmpty(), script);
            int number = 0;
            for (const QByteArray &line : text.split('\n')) {
                ++number;
                if (line.trimmed().startsWith('#'))
                    continue;
                QVERIFY2(!QString::fromUtf8(line).contains(substitution),
                         qPrintable(QStringLiteral("%1:%2: %3").arg(QLatin1String(script)).arg(number).arg(QString::fromUtf8(line))));
            }
        }
    }

    // run.sh, its run and the control program killed: the recorder they leave behind still holds
    // the folder (it inherited the lock). The next run names it, ends with 1 and leaves the folder
    // as it is; nothing of the orphan is counted as that run's.
    void anOrphanedRecorderKeepsTheFolderClaimed()
    {
        Run r;
        QVERIFY2(run(false, QByteArray(), {"line:live monitor file:", "ORPHAN", "SUMS", "SECOND", "SAMESUMS", "ENDORPHAN"}, &r),
                 r.all().constData());
        const QRegularExpressionMatch orphan =
            QRegularExpression(QStringLiteral("the recorder \\(process (\\d+)\\) runs on")).match(QString::fromUtf8(r.driver));
        QVERIFY2(orphan.hasMatch(), r.all().constData());
        QVERIFY2(("\n" + r.driver).contains("\nsecond run: exit 1 after "), r.all().constData());
        QVERIFY2(QString::fromUtf8(r.driver).contains(QRegularExpression(
                     QStringLiteral("\nsecond: The folder [^\n]+ is in use by another run: OndaroRecord \\(process %1\\) holds it")
                         .arg(orphan.captured(1)))),
                 r.all().constData());
        QVERIFY2(!r.driver.contains("second: =="), r.all().constData());
        QVERIFY2(r.driver.contains("\nthe set-up's files are as they were\n"), r.all().constData());
        QCOMPARE(exitCode(r), 128 + SIGKILL);
        QVERIFY2(!r.driver.contains("the recorder did not end"), r.all().constData());
        QVERIFY2(!r.driver.contains("lock held by"), r.all().constData());
        QVERIFY2(!r.driver.contains("processes left after the terminal ended"), r.all().constData());
    }

    void wrongOptionsEndWithTheScriptsOwnText_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("text"); // what the script says, its one line
        QTest::newRow("--seconds \"\"") << QStringList{"--seconds", ""} << QByteArray("--seconds needs a whole number");
        QTest::newRow("--seconds without a value") << QStringList{"--seconds"} << QByteArray("--seconds needs a number");
        QTest::newRow("--seconds=") << QStringList{"--seconds="} << QByteArray("--seconds needs a whole number");
        QTest::newRow("--seconds 1e3") << QStringList{"--seconds", "1e3"} << QByteArray("--seconds needs a whole number");
        QTest::newRow("--dir \"\"") << QStringList{"--dir", ""} << QByteArray("--dir needs a folder");
        QTest::newRow("--dir without a value") << QStringList{"--dir"} << QByteArray("--dir needs a folder");
        QTest::newRow("--dir naming a file") << QStringList{"--dir", "FILE"} << QByteArray("--dir: FILE is not a folder");
        QTest::newRow("--dir below a file") << QStringList{"--dir", "FILE/sub"} << QByteArray("--dir: the folder FILE/sub cannot be made");
        QTest::newRow("an unknown option") << QStringList{"--secs", "5"} << QByteArray("unknown option: --secs");
        QTest::newRow("--dir whose .run.lock is a folder")
            << QStringList{"--dir", "LOCKED"}
            << QByteArray("--dir: LOCKED/.run.lock, where ./run.sh keeps the folder's lock, is not a file; remove it, or give "
                          "another folder");
    }
    // A wrong option ends the script at once with its own words and exit code 2; nothing is made.
    void wrongOptionsEndWithTheScriptsOwnText()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, text);
        const QString work = TestEnv::root() + QStringLiteral("/options%1").arg(++m_run);
        QVERIFY(QDir().mkpath(work));
        const QString file = work + QStringLiteral("/a-file");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("kept\n") == 5);
        }
        // A folder whose lock file is a folder.
        const QString locked = work + QStringLiteral("/locked");
        QStringList entries{QStringLiteral("a-file")};
        if (args.contains(QStringLiteral("LOCKED"))) {
            QVERIFY(QDir().mkpath(locked + QStringLiteral("/.run.lock")));
            entries << QStringLiteral("locked");
        }
        for (QString &a : args)
            a.replace(QLatin1String("FILE"), file).replace(QLatin1String("LOCKED"), locked);
        text.replace("FILE", QFile::encodeName(file)).replace("LOCKED", QFile::encodeName(locked));
        TestEnv::DefaultSignalsProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ONDARO_DEMO_BUILD"), qEnvironmentVariable("ONDARO_BUILD_DIR"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work);
        p.start(QStringLiteral("bash"), QStringList{QStringLiteral(ONDARO_SOURCE_DIR "/run.sh")} + args);
        QVERIFY(p.waitForFinished(60000));
        const QByteArray err = p.readAllStandardError(), out = p.readAllStandardOutput();
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(err, text + " (see --help)\n");
        QVERIFY2(out.isEmpty(), out.constData());
        QCOMPARE(readBytes(file), QByteArray("kept\n"));
        QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
        if (entries.contains(QStringLiteral("locked")))
            QCOMPARE(QDir(locked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{".run.lock"});
    }
};

QTEST_GUILESS_MAIN(TstRunDemo)
#include "tst_rundemo.moc"
