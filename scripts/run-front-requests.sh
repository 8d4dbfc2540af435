# Sourced by run.sh: how its stop requests (Ctrl-C, SIGTERM, a closed terminal's SIGHUP) reach
# the run. Sets the traps; run.sh sets WORK to the run's process id once it is started, and the
# run says with SIGUSR2 that its own traps are set.
WORK=""        # the run's process id, while it is this script's child (not yet reaped)
READY=0        # 1 once the run has set up its traps (it says so with SIGUSR2)
PENDING=()     # the stop requests, in the order they came
HANDED=0       # how many of them were handed to the run
HUP_TAKEN=0    # 1 once a SIGHUP was taken as a request
# A request is noted first, then handed on (once the run is ready), and only then counted as
# handed on. A trap can run inside another (bash runs one that comes meanwhile at the other's
# next command): whatever it does, it cannot undo a request noted before it, nor count one as
# handed on that was not sent. At worst a request is sent twice at once, and the run takes
# requests that come together as one.
request() {
  PENDING+=("$1")
  [ "$READY" = 0 ] || flush
}
flush() {
  local i sent=0
  [ -n "$WORK" ] || return 0
  while i=$HANDED; [ "$i" -lt "${#PENDING[@]}" ]; do
    kill -s "${PENDING[i]}" "$WORK" 2>/dev/null
    sent=1
    [ "$HANDED" -gt "$i" ] || HANDED=$((i + 1))
  done
  # A stopped run (SIGSTOP) takes a request once it goes on: it is let go on.
  if [ "$sent" = 1 ] && run_stopped; then kill -CONT "$WORK" 2>/dev/null; fi
}
# Whether the run is stopped (SIGSTOP, SIGTSTP): it has not ended.
run_stopped() {
  local stat
  [ -n "$WORK" ] && IFS= read -r stat 2>/dev/null < "/proc/$WORK/stat" || return 1
  # The field after the name (which is in parentheses and may hold anything): the state.
  stat=${stat##*) }
  case "${stat%% *}" in T|t) return 0 ;; esac
  return 1
}
# A closed terminal sends more than one SIGHUP (its shell's, the kernel's, within milliseconds):
# the first is the request, the later ones are not handed on.
hangup() {
  [ "$HUP_TAKEN" = 0 ] || return 0
  request HUP
  HUP_TAKEN=1
}
trap 'request USR1' INT
trap 'request TERM' TERM
trap 'hangup' HUP
trap 'READY=1; flush' USR2
