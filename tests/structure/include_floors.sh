#!/usr/bin/env bash
# The floors of src/: each folder stands on a floor above every folder it includes. A file may
# include headers of its own folder and of folders on lower floors, never of its own floor or
# above. Moving a folder to another floor is a change to this table, made on purpose.
#
# Usage: include_floors.sh SOURCE_DIR. Prints every include that breaks the rule and fails when
# there is one, or when a folder of src/ is missing from the table.
set -euo pipefail

source_dir=${1:?usage: include_floors.sh SOURCE_DIR}

floors='
1 core text
2 context
3 framework
4 access commands platform
5 audio cloud insertion notes_file overlay secure_storage shell
6 notes_desktop
7 mcp_host shortcuts
8 program
'

declare -A floor_of
while read -r floor folders; do
  [[ -n $floor ]] || continue
  for folder in $folders; do floor_of[$folder]=$floor; done
done <<<"$floors"

broken=0
for path in "$source_dir"/src/*/; do
  folder=$(basename "$path")
  if [[ -z ${floor_of[$folder]:-} ]]; then
    echo "src/$folder has no floor in tests/structure/include_floors.sh"
    broken=1
  fi
done

while IFS=: read -r file line include; do
  from=${file#"$source_dir"/src/}
  from=${from%%/*}
  to=${include%%/*}
  [[ $to == "$from" ]] && continue
  if [[ -z ${floor_of[$to]:-} ]]; then
    echo "${file#"$source_dir"/}:$line includes \"$include\", which is outside src/"
    broken=1
  elif (( floor_of[$to] >= floor_of[$from] )); then
    echo "${file#"$source_dir"/}:$line includes \"$include\": $from (floor ${floor_of[$from]}) may include only folders below it, and $to is on floor ${floor_of[$to]}"
    broken=1
  fi
done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.in' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+/' "$source_dir/src" |
         sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2:\3/')

exit "$broken"
