#!/bin/sh
# The linked pair in the real program (bench_e2e_linked) against two builds in turn, under a load
# of busy loops at nice 19, two per core, so both builds see the same load:
#   bench/program/linked_pair.sh OLD_BUILD NEW_BUILD [ORDER]
# ORDER is a list of "old" and "new" (default "old new new old"). Each run plays
# KLV_BENCH_PLAY_SECONDS (default 120) and prints the load average before and after it and the
# periods each card held. BENCH names the benchmark binary (default NEW_BUILD's); without DISPLAY
# an Xvfb of its own is started on a free display from :140. The program has its real-time
# threads, as outside the tests (KLV_NO_RT=1 takes them away); KLV_CARD_FRAMES=gl has it draw
# every card frame, as an overlay or a slate would, instead of copying those that need no drawing.
set -eu
[ $# -ge 2 ] || { sed -n '2,10p' "$0"; exit 2; }
old=$1
new=$2
order=${3:-old new new old}
bench=${BENCH:-$new/bench/bin/bench_e2e_linked}
[ -x "$bench" ] || { echo "no benchmark at $bench (build the bench_e2e_linked target)" >&2; exit 2; }
for build in "$old" "$new"; do
    [ -x "$build/bin/Kalvanto" ] || { echo "no program at $build/bin/Kalvanto" >&2; exit 2; }
done
export KLV_NO_RT=${KLV_NO_RT:-0}
export KLV_TEST_DATA=${KLV_TEST_DATA:-$(dirname "$bench")/../../test-data}
export KLV_BENCH_PLAY_SECONDS=${KLV_BENCH_PLAY_SECONDS:-120}
out=$(mktemp -d)

pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$out"
}
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ]; then
    n=140
    while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    pids="$pids $!"
    export DISPLAY=":$n"
    sleep 2
fi

i=0
while [ $i -lt $((2 * $(nproc))) ]; do
    nice -n 19 sh -c 'while :; do :; done' &
    pids="$pids $!"
    i=$((i + 1))
done

printf 'run\tbuild\tload before\tload after\tmaster held/periods\tslave held/periods\tmaster repeated/skipped/late\tslave repeated/skipped/late\n'
run=0
for which in $order; do
    run=$((run + 1))
    case $which in old) build=$old ;; new) build=$new ;; *) echo "order: old or new, not $which" >&2; exit 2 ;; esac
    before=$(uptime | sed 's/.*average: //')
    KLV_BINARY_DIR=$build "$bench" --benchmark_out="$out/run.json" --benchmark_out_format=json >"$out/run.err" 2>&1 \
        || { echo "run $run ($which) failed:" >&2; tail -20 "$out/run.err" >&2; exit 1; }
    after=$(uptime | sed 's/.*average: //')
    jq -r --arg run "$run" --arg which "$which" --arg before "$before" --arg after "$after" '.benchmarks[0] |
        [$run, $which, $before, $after,
         "\(.master_held)/\(.master_periods)", "\(.slave_held)/\(.slave_periods)",
         "\(.master_repeated)/\(.master_skipped)/\(.master_late)", "\(.slave_repeated)/\(.slave_skipped)/\(.slave_late)"] |
        @tsv' "$out/run.json"
done
