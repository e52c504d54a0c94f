# Shared by the comparison scripts: interleaved runs timed by /usr/bin/time, then best and median
# wall time with peak memory, and ratios of ours to each peer. Source it after setting $work.
declare -A walls rss

# bench_run KEY COMMAND...: one timed run; the command's output goes to $work/KEY.log.
bench_run() {
  local key=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > "$work/$key.log" 2>&1 || { cat "$work/$key.log"; exit 1; }
  local wall kib
  read -r wall kib < "$work/time.txt"
  walls[$key]="${walls[$key]:-} $wall"
  rss[$key]=$(( kib > ${rss[$key]:-0} ? kib : ${rss[$key]:-0} ))
}

# bench_add KEY SECONDS PEAK_KIB: a figure the program measured itself (a phase of a run).
bench_add() {
  walls[$1]="${walls[$1]:-} $2"
  rss[$1]=$3
}

bench_stat() { tr ' ' '\n' <<<"${walls[$1]}" | grep . | sort -g | awk '{a[NR]=$1} END {printf "%s %s", a[1], a[int((NR+1)/2)]}'; }

# bench_report "OURS..." "PEERS...": the table of every key, then each of ours over each peer.
bench_report() {
  local ours=$1 peers=$2 k o best med ob om pb pm
  printf "%-8s %8s %8s %10s\n" what best median peak-KiB
  for k in $ours $peers; do
    read -r best med <<<"$(bench_stat "$k")"
    printf "%-8s %8s %8s %10s\n" "$k" "$best" "$med" "${rss[$k]}"
  done
  for o in $ours; do
    read -r ob om <<<"$(bench_stat "$o")"
    for k in $peers; do
      read -r pb pm <<<"$(bench_stat "$k")"
      awk -v ob="$ob" -v om="$om" -v pb="$pb" -v pm="$pm" -v k="$k" -v o="$o" \
        'BEGIN {printf "%-4s / %-8s best %.2f  median %.2f\n", o, k, (pb > 0 ? ob / pb : 0), (pm > 0 ? om / pm : 0)}'
    done
  done
}
