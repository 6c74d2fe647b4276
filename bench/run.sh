#!/usr/bin/env bash
# Start-up benchmark: the release build of array-report against the floor, a
# static C program that writes a report of the same size in one write and
# reads one line, and against floor-bytewise, the floor with the 138 one-byte
# writes that array-report must make. Every run has standard input at its end
# and standard output on /dev/null. Run by hand; the figures go to the
# README's performance section.
#
#   bench/run.sh        # ROUNDS=5 hyperfine runs of RUNS=500 runs per program
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${ROUNDS:-5}
runs=${RUNS:-500}
rss_runs=21

# tool:Debian package
tools=(valgrind:valgrind strace:strace hyperfine:hyperfine /usr/bin/time:time)
missing=()
for entry in "${tools[@]}"; do
  command -v "${entry%%:*}" >/dev/null || missing+=("${entry##*:}")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -eq 0 ]]; then
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "bench/run.sh: missing tools; install them with: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

cmake --workflow --preset bench >/dev/null
programs=(build/bench/array-report build/bench/bench/floor build/bench/bench/floor-bytewise)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# callgrind counts instructions, the same on every run of the same binary and
# report form; array-report's two report forms differ, so take the median.
instructions() {
  for ((i = 0; i < 9; i++)); do
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" </dev/null >/dev/null \
      2>"$scratch/callgrind"
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/callgrind"
  done | median
}

peak_rss_kib() {
  for ((i = 0; i < rss_runs; i++)); do
    /usr/bin/time -f %M -o "$scratch/time" "$1" </dev/null >/dev/null
    cat "$scratch/time"
  done | median
}

# Counted over 9 runs, as the count depends on the report form.
write_calls() {
  for ((i = 0; i < 9; i++)); do
    strace -c -e trace=write -o "$scratch/strace" "$1" </dev/null >/dev/null
    awk '$NF == "write" { print $4 }' "$scratch/strace"
  done | sort -n | uniq | paste -sd/
}

# Wall time: each round is one hyperfine run with the programs side by side,
# in an order rotated from round to round, since whichever runs first pays for
# it. Each round's medians go on one line, in the order of `programs`.
for ((round = 0; round < rounds; round++)); do
  order=()
  for ((i = 0; i < ${#programs[@]}; i++)); do
    order+=("${programs[(i + round) % ${#programs[@]}]}")
  done
  hyperfine -N --style none --warmup 100 --runs "$runs" --export-json "$scratch/round.json" \
    "${order[@]}" >/dev/null 2>&1
  for program in "${programs[@]}"; do
    awk -v want="$program" '
      /"command":/ { split($0, part, "\""); command = part[4] }
      /"median":/ && command == want { gsub(/[^0-9.e+-]/, "", $2); print $2; exit }' \
      "$scratch/round.json"
  done | paste -sd' '
done >"$scratch/medians"

echo "| program | instructions | peak RSS (KiB) | write calls | binary (bytes) | median wall time | vs floor |"
echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"
for index in 0 1 2; do
  binary=${programs[$index]}
  column=$((index + 1))
  printf '| %s | %s | %s | %s | %s | %.0f µs | %.3f |\n' "${binary##*/}" \
    "$(instructions "$binary")" "$(peak_rss_kib "$binary")" "$(write_calls "$binary")" \
    "$(stat -c %s "$binary")" \
    "$(awk -v c=$column '{ print $c * 1e6 }' "$scratch/medians" | median)" \
    "$(awk -v c=$column '{ print $c / $2 }' "$scratch/medians" | median)"
done
echo
echo "Wall times and ratios: medians over $rounds hyperfine rounds of $runs runs each;"
echo "array-report / floor per round: $(awk '{ printf "%.3f ", $1 / $2 }' "$scratch/medians")"
