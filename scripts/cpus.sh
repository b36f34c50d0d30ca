#!/usr/bin/env bash
# Prints how many processors this process may really use: the ones its affinity allows (nproc),
# fewer where a cgroup quota (cgroup v2 cpu.max, v1 cpu.cfs_quota_us) grants less time than that.
# A container on a large machine with a quota of two processors sees every processor in nproc;
# running a job per processor there only makes each wait its turn.
set -uo pipefail
cpus=$(nproc)
quota_cpus() { # quota_cpus <quota> <period>: the processors the quota is worth, rounded up.
  [[ $1 =~ ^[0-9]+$ && $2 =~ ^[0-9]+$ ]] && (($2 > 0)) && echo $((($1 + $2 - 1) / $2))
}
limit=
cgroup=$(sed -n 's/^0::\(.*\)$/\1/p' /proc/self/cgroup 2>/dev/null)
if [[ -n $cgroup && -r /sys/fs/cgroup$cgroup/cpu.max ]]; then
  read -r quota period <"/sys/fs/cgroup$cgroup/cpu.max"
  limit=$(quota_cpus "$quota" "$period")
elif [[ -r /sys/fs/cgroup/cpu.max ]]; then
  read -r quota period </sys/fs/cgroup/cpu.max
  limit=$(quota_cpus "$quota" "$period")
elif [[ -r /sys/fs/cgroup/cpu/cpu.cfs_quota_us ]]; then
  limit=$(quota_cpus "$(cat /sys/fs/cgroup/cpu/cpu.cfs_quota_us)" "$(cat /sys/fs/cgroup/cpu/cpu.cfs_period_us)")
fi
[[ -n $limit ]] && ((limit >= 1 && limit < cpus)) && cpus=$limit
echo "$cpus"
