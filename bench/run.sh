#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up benchmark: the release build of array-report against the floor, a
# static program in C style (bench/floor.cpp) that writes a report of the
# same size in one write and reads one line, and against floor-bytewise, the
# floor with the one-byte writes that array-report must make for its Russian
# texts (138 in the report form with several maxima). Every run has standard input at its end
# and standard output on /dev/null. Then the wait's speed: a 64 MiB line
# discarded from a pipe, against cat draining the same pipe. Run by hand; the
# figures go to the README's performance section.
#
#   bench/run.sh        # ROUNDS=5 hyperfine runs of RUNS=500 runs per program
set -euo pipefail
cd "$(dirname "$0")/.."

# glibc's start-up walks the whole environment, so the same static binary
# counts more instructions the more the calling shell exports. Every measured
# program runs in this one small environment, so that the counts repeat
# across shells and machines.
clean=(env -i PATH=/usr/bin:/bin)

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

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }

# callgrind counts instructions, the same on every run of the same binary,
# environment and report form. array-report's two forms differ, so its runs
# are sorted by form: "position/several" gives the median of each.
instructions() {
  for ((i = 0; i < 30; i++)); do
    "${clean[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" </dev/null >"$scratch/out" \
      2>"$scratch/callgrind"
    printf '%s %s\n' "$(report_form)" \
      "$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/callgrind")"
  done >"$scratch/counts"
  by_form "$scratch/counts"
}

# The form of the report in $scratch/out: "position" when it names one (the
# position label " его " in code page 866), else "several".
report_form() {
  if LC_ALL=C grep -q $'\xa5\xa3\xae' "$scratch/out"; then echo position; else echo several; fi
}

# Lines of "form value" to "median of position/median of several", or the one
# median when all lines are of one form (the floors).
by_form() {
  local position several
  position=$(awk '$1 == "position" { print $2 }' "$1" | median)
  several=$(awk '$1 == "several" { print $2 }' "$1" | median)
  if [[ -n $position && -n $several ]]; then
    echo "$position/$several"
  else
    awk '{ print $2 }' "$1" | median
  fi
}

peak_rss_kib() {
  for ((i = 0; i < rss_runs; i++)); do
    "${clean[@]}" /usr/bin/time -f %M -o "$scratch/time" "$1" </dev/null >/dev/null
    cat "$scratch/time"
  done | median
}

write_calls() {
  for ((i = 0; i < 20; i++)); do
    "${clean[@]}" strace -c -e trace=write -o "$scratch/strace" "$1" </dev/null >"$scratch/out"
    printf '%s %s\n' "$(report_form)" "$(awk '$NF == "write" { print $4 }' "$scratch/strace")"
  done >"$scratch/calls"
  by_form "$scratch/calls"
}

# Wall time: each round is one hyperfine run with the programs side by side,
# in an order rotated from round to round, since whichever runs first pays for
# it. Each round's medians go on one line, in the order of `programs`.
for ((round = 0; round < rounds; round++)); do
  order=()
  for ((i = 0; i < ${#programs[@]}; i++)); do
    order+=("${programs[(i + round) % ${#programs[@]}]}")
  done
  "${clean[@]}" hyperfine -N --style none --warmup 100 --runs "$runs" --export-json "$scratch/round.json" \
    "${order[@]}" >/dev/null 2>&1
  for program in "${programs[@]}"; do
    awk -v want="$program" '
      /"command":/ { split($0, part, "\""); command = part[4] }
      /"median":/ && command == want { gsub(/[^0-9.e+-]/, "", $2); print $2; exit }' \
      "$scratch/round.json"
  done | paste -sd' '
done >"$scratch/medians"

echo "| program | instructions | peak RSS (KiB) | write calls | binary (bytes) | median wall time | vs floor | vs floor-bytewise |"
echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
for index in 0 1 2; do
  binary=${programs[$index]}
  column=$((index + 1))
  printf '| %s | %s | %s | %s | %s | %.0f µs | %.3f | %.3f |\n' "${binary##*/}" \
    "$(instructions "$binary")" "$(peak_rss_kib "$binary")" "$(write_calls "$binary")" \
    "$(stat -c %s "$binary")" \
    "$(awk -v c=$column '{ print $c * 1e6 }' "$scratch/medians" | median)" \
    "$(awk -v c=$column '{ print $c / $2 }' "$scratch/medians" | median)" \
    "$(awk -v c=$column '{ print $c / $3 }' "$scratch/medians" | median)"
done
echo
echo "Instructions and write calls of array-report: position form/several-maxima form."
echo "Wall times and ratios: medians over $rounds hyperfine rounds of $runs runs each;"
echo "array-report / floor-bytewise per round: $(awk '{ printf "%.3f ", $1 / $3 }' "$scratch/medians")"

# The wait on a long line: a 64 MiB line and its line feed come down a pipe;
# array-report discards the line, cat drains the same pipe to /dev/null. Both
# pipelines start with the same cat, so the difference is the readers'.
head -c $((64 << 20)) /dev/zero | tr '\0' x >"$scratch/line"
echo >>"$scratch/line"
line_runs=${LINE_RUNS:-30}
"${clean[@]}" hyperfine --style none --warmup 3 --runs "$line_runs" --export-json "$scratch/line.json" \
  "cat $scratch/line | ${programs[0]} >/dev/null" "cat $scratch/line | cat >/dev/null" \
  >/dev/null 2>&1
mapfile -t line_medians < <(sed -n 's/.*"median": *\([0-9.e+-]*\).*/\1/p' "$scratch/line.json")
# Peak RSS of array-report reading the file $1 from a pipe.
peak_rss_on_line() {
  for ((i = 0; i < rss_runs; i++)); do
    # shellcheck disable=SC2002 # a pipe, not a file, is what is measured
    cat "$1" | "${clean[@]}" /usr/bin/time -f %M -o "$scratch/time" "${programs[0]}" >/dev/null
    cat "$scratch/time"
  done | median
}
echo >"$scratch/empty-line"
printf '\n%s\n' "A 64 MiB line from a pipe, median of $line_runs runs each:"
echo "| reader | median wall time | vs cat | peak RSS (KiB) |"
echo "| --- | ---: | ---: | ---: |"
printf '| array-report | %.1f ms | %.2f | %s |\n' "$(awk -v t="${line_medians[0]}" 'BEGIN { print t * 1e3 }')" \
  "$(awk -v a="${line_medians[0]}" -v b="${line_medians[1]}" 'BEGIN { print a / b }')" \
  "$(peak_rss_on_line "$scratch/line")"
printf '| cat | %.1f ms | 1.00 | |\n' "$(awk -v t="${line_medians[1]}" 'BEGIN { print t * 1e3 }')"
printf '%s %s KiB\n' "array-report's peak RSS on an empty line from a pipe:" \
  "$(peak_rss_on_line "$scratch/empty-line")"
