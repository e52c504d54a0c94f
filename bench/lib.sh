# Shared by the comparison scripts: interleaved runs timed by /usr/bin/time, then best and median
# wall time with peak memory and median CPU seconds (user and system, all threads), and ratios of
# ours to each peer. Source it after setting $work.
declare -A walls rss cpus

# bench_run KEY COMMAND...: one timed run; the command's output goes to $work/KEY.log.
bench_run() {
  local key=$1; shift
  /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$@" > "$work/$key.log" 2>&1 || { cat "$work/$key.log"; exit 1; }
  local wall kib user sys
  read -r wall kib user sys < "$work/time.txt"
  walls[$key]="${walls[$key]:-} $wall"
  cpus[$key]="${cpus[$key]:-} $(awk -v u="$user" -v s="$sys" 'BEGIN {print u + s}')"
  rss[$key]=$(( kib > ${rss[$key]:-0} ? kib : ${rss[$key]:-0} ))
}

# bench_add KEY SECONDS PEAK_KIB: a figure the program measured itself (a phase of a run).
bench_add() {
  walls[$1]="${walls[$1]:-} $2"
  rss[$1]=$3
}

bench_stat() { tr ' ' '\n' <<<"${walls[$1]}" | grep . | sort -g | awk '{a[NR]=$1} END {printf "%s %s", a[1], a[int((NR+1)/2)]}'; }
# Median CPU seconds of a key; "-" for figures a program measured itself.
bench_cpu() { tr ' ' '\n' <<<"${cpus[$1]:-}" | grep . | sort -g | awk '{a[NR]=$1} END {if (NR) printf "%.2f", a[int((NR+1)/2)]; else printf "-"}'; }

# bench_table KEY...: best and median of each key with its peak memory and median CPU seconds.
bench_table() {
  local k best med
  printf "%-8s %8s %8s %10s %8s\n" what best median peak-KiB cpu-med
  for k in "$@"; do
    read -r best med <<<"$(bench_stat "$k")"
    printf "%-8s %8s %8s %10s %8s\n" "$k" "$best" "$med" "${rss[$k]}" "$(bench_cpu "$k")"
  done
}

# bench_ratio OURS PEER: ours over the peer, best and median.
bench_ratio() {
  local ob om pb pm
  read -r ob om <<<"$(bench_stat "$1")"
  read -r pb pm <<<"$(bench_stat "$2")"
  awk -v ob="$ob" -v om="$om" -v pb="$pb" -v pm="$pm" -v k="$2" -v o="$1" \
    'BEGIN {printf "%-4s / %-8s best %.2f  median %.2f\n", o, k, (pb > 0 ? ob / pb : 0), (pm > 0 ? om / pm : 0)}'
}

# bench_report "OURS..." "PEERS...": the table of every key, then each of ours over each peer.
bench_report() {
  local ours=$1 peers=$2 k o
  # shellcheck disable=SC2086
  bench_table $ours $peers
  for o in $ours; do
    for k in $peers; do bench_ratio "$o" "$k"; done
  done
}
