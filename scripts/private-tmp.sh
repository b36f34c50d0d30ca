# Sourced by the test scripts: `enter_private_tmp "$0" "$@"` runs the calling script again with a
# /tmp of its own, so what the program writes at its fixed paths there (the debug log) and what
# other runs on the machine leave there never meet this run. The script gets a new mount
# namespace (as root, else through a user namespace where the kernel allows one) whose /tmp is an
# empty tmpfs, gone with the run; the outer /tmp's entries the run needs are bound into it: the
# checkout and every /tmp path the environment names (HOME, an output folder). Where no namespace
# can be made, or with QUILLO_SHARED_TMP=1 (to try the shared case), the script goes on with the
# shared /tmp, and QUILLO_PRIVATE_TMP is 0.
#
# Inside, QUILLO_TMP_FOR names the script the /tmp was made for (a script it starts makes its own)
# and QUILLO_PRIVATE_TMP says whether /tmp is private (1) or shared (0).
#
# Executed as `private-tmp.sh --inside <entry>... -- <command...>`, it is the first step inside the
# new namespace: it mounts the tmpfs, binds the entries and runs the command.

if [[ ${1:-} == --inside ]]; then
  shift
  keep=()
  while (($#)) && [[ $1 != -- ]]; do keep+=("$1"); shift; done
  shift
  # The outer /tmp stays reachable through this descriptor once the tmpfs hides it.
  exec {outer_tmp}</tmp
  if ! mount -t tmpfs -o mode=1777 quillo-private-tmp /tmp; then
    echo "private-tmp: cannot mount a tmpfs on /tmp" >&2
    exit 125
  fi
  for entry in "${keep[@]}"; do
    from=/proc/$$/fd/$outer_tmp/$entry
    if [[ -d $from ]]; then mkdir -p "/tmp/$entry"; else : >"/tmp/$entry"; fi
    if ! mount --no-canonicalize --rbind "$from" "/tmp/$entry"; then
      echo "private-tmp: cannot bring /tmp/$entry into the private /tmp" >&2
      exit 125
    fi
  done
  exec {outer_tmp}<&-
  exec "$@"
fi

private_tmp_helper=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/private-tmp.sh

# The top-level entries of /tmp that the checkout, the working folder and the environment's
# values (split at colons, as PATH and unix:/tmp/... are) lie in, one per line.
private_tmp_entries() {
  local assignment part parts
  {
    printf '%s\n' "$(cd "$(dirname "$private_tmp_helper")/.." && pwd)" "$PWD"
    while IFS= read -r -d '' assignment; do
      IFS=: read -r -a parts <<<"${assignment#*=}"
      for part in "${parts[@]}"; do printf '%s\n' "$part"; done
    done < <(env -0)
  } | sed -n 's|^/tmp/\([^/]\{1,\}\).*|\1|p' | sort -u | while IFS= read -r entry; do
    [[ -e /tmp/$entry ]] && printf '%s\n' "$entry"
  done
}

# The unshare command that can make a mount namespace with a tmpfs here, or nothing.
private_tmp_unshare() {
  local way
  for way in "unshare --mount --propagation private" "unshare --mount --propagation private --map-current-user"; do
    if $way -- sh -c 'mount -t tmpfs probe /tmp' >/dev/null 2>&1; then
      echo "$way"
      return 0
    fi
  done
  return 1
}

# enter_private_tmp <script> <arguments...>: returns at once when the script already runs with the
# /tmp made for it; otherwise replaces this process with the script run inside a private /tmp (or,
# where none can be made, marks the shared one and returns).
enter_private_tmp() {
  local script way
  script=$(realpath "$1")
  shift
  [[ ${QUILLO_TMP_FOR:-} == "$script" ]] && return 0
  export QUILLO_TMP_FOR=$script
  if [[ ${QUILLO_SHARED_TMP:-} != 1 ]] && way=$(private_tmp_unshare); then
    local entries
    mapfile -t entries < <(private_tmp_entries)
    export QUILLO_PRIVATE_TMP=1
    exec $way -- bash "$private_tmp_helper" --inside "${entries[@]}" -- bash "$script" "$@"
  fi
  export QUILLO_PRIVATE_TMP=0
  [[ ${QUILLO_SHARED_TMP:-} == 1 ]] || echo "$(basename "$script"): no mount namespace can be made here; sharing /tmp with other runs" >&2
}
