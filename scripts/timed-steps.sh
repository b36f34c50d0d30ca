# Sourced by the test runners: steps (suites, scenarios) that each run under a time limit, and
# the table of their results and times. A step past its limit is stopped and counted as failed,
# so one that hangs cannot take the rest of the run with it. The table is printed by
# timed_summary at the end, and also when the runner itself is stopped (a CI limit ending the
# run), since a log's tail is often all that is kept of a run.
timed_results=()
timed_failed=()
timed_running=
timed_running_pid=
timed_running_since=0
timed_indent=${timed_indent:-  }

timed_summary() {
  local line
  for line in "${timed_results[@]}"; do echo "$timed_indent$line"; done
  [[ -n $timed_running ]] && echo "$timed_indent$timed_running: stopped after $((SECONDS - timed_running_since)) s"
  return 0
}
# The runner's heading for its table (set by the runner) comes first, then the table.
timed_heading=${timed_heading:-steps:}
timed_stopped() {
  [[ -n $timed_running_pid ]] && kill -TERM "$timed_running_pid" 2>/dev/null && wait "$timed_running_pid" 2>/dev/null
  echo "$timed_heading (the run was stopped)"
  timed_summary
  exit 143
}
trap timed_stopped TERM INT HUP

# timed_step <name> <limit in seconds> <command...>: runs the command in the background, so that
# a signal to the runner is handled while it waits, and records how it ended. Prints the result
# line after the prefix in $timed_prefix. A step stopped at its limit may leave a line saying
# where it stood in the file $timed_note names; it goes into the result line.
timed_step() {
  local name=$1 limit=$2 status took
  shift 2
  timed_running=$name timed_running_since=$SECONDS
  timeout --kill-after=20 "$limit" "$@" &
  timed_running_pid=$!
  wait "$timed_running_pid"
  status=$?
  took=$((SECONDS - timed_running_since))
  timed_running= timed_running_pid=
  if ((status == 0)); then
    timed_results+=("$name: passed in $took s")
  elif ((status == 124 || status == 137)); then
    timed_results+=("$name: STOPPED at its limit of $limit s${timed_note:+ $(head -c 300 "$timed_note" 2>/dev/null)}")
    timed_failed+=("$name")
  else
    timed_results+=("$name: FAILED in $took s")
    timed_failed+=("$name")
  fi
  echo "${timed_prefix:-}${timed_results[-1]}"
}
