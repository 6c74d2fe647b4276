#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up benchmark. Builds the bench preset (the release build of
# array-report, the floors of bench/floor.cpp and array-report linked in two
# other ways), measures them and prints bench/README.md, every figure in it
# from this one run, with the machine and the commit it measured:
#
#   bench/run.sh >bench/README.md   # ROUNDS=5 hyperfine rounds of RUNS=500 runs per program
set -euo pipefail
cd "$(dirname "$0")/.."

# glibc's start-up walks the whole environment, so the same static binary
# counts more instructions the more the calling shell exports. Every measured
# program runs in this one small environment.
clean=(env -i PATH=/usr/bin:/bin)

rounds=${ROUNDS:-5}
runs=${RUNS:-500}
counted_runs=30  # callgrind runs per program
linked_runs=10   # callgrind runs per other link mode, each far slower
rss_runs=21
strace_runs=20
line_runs=${LINE_RUNS:-3}  # each run of array-report takes seconds

# tool:Debian package
tools=(valgrind:valgrind strace:strace hyperfine:hyperfine /usr/bin/time:time)
missing=()
for entry in "${tools[@]}"; do
  command -v "${entry%%:*}" >/dev/null || missing+=("${entry##*:}")
done
# A benchmark leaves the machine it measures as it found it: it names what is
# missing and stops, whoever runs it.
if ((${#missing[@]})); then
  echo "bench/run.sh: missing here: ${missing[*]} (as root: apt-get install ${missing[*]})" >&2
  exit 1
fi

cmake --workflow --preset bench >/dev/null
program=build/bench/array-report
floor=build/bench/bench/floor
floor_position=build/bench/bench/floor-bytewise-position
floor_several=build/bench/bench/floor-bytewise-several
dynamic=build/bench/bench/array-report-dynamic
static_cxx=build/bench/bench/array-report-static-cxx
timed=("$program" "$floor" "$floor_position" "$floor_several")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Wall times depend on what else the machine runs: the figures say how
# loaded it was (load averages over 1, 5 and 15 minutes).
load_at_start=$(cut -d ' ' -f 1-3 /proc/loadavg)

# ---- Figures: each function prints "median min max" of what it measures.

# Numbers, one a line, to "median min max".
summary() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)], v[1], v[NR] }'
}

# The form of the report in $scratch/out: "position" when it names one (the
# label " его " in code page 866), else "several". A floor writes no Russian.
report_form() {
  if LC_ALL=C grep -q $'\xa5\xa3\xae' "$scratch/out"; then echo position; else echo several; fi
}

# callgrind counts instructions: "form count" for each of $2 runs of $1.
count_instructions() {
  for ((i = 0; i < $2; i++)); do
    "${clean[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" </dev/null \
      >"$scratch/out" 2>"$scratch/callgrind"
    printf '%s %s\n' "$(report_form)" \
      "$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/callgrind")"
  done
}

# The summary of the values of one form ("" for all) in lines of "form value".
of_form() {
  awk -v form="$1" 'form == "" || $1 == form { print $2 }' "$2" | summary
}

peak_rss_kib() {
  for ((i = 0; i < rss_runs; i++)); do
    "${clean[@]}" /usr/bin/time -f %M -o "$scratch/time" "$1" </dev/null >/dev/null
    cat "$scratch/time"
  done | summary
}

# strace's count of each system call of one run of $1, per form: files
# $scratch/calls.<name>.<form>, lines of "calls name". The floors write no
# Russian, so their one file is that of the form "several".
count_system_calls() {
  for ((i = 0; i < strace_runs; i++)); do
    "${clean[@]}" strace -c -o "$scratch/strace" "$1" </dev/null >"$scratch/out"
    awk '$NF != "total" && $4 ~ /^[0-9]+$/ { print $4, $NF }' "$scratch/strace" | LC_ALL=C sort -k2 \
      >"$scratch/calls.$2.$(report_form)"
  done
}

writes() { awk '$2 == "write" { print $1 }' "$scratch/calls.$1"; }
all_calls() { awk '{ n += $1 } END { print n }' "$scratch/calls.$1"; }

# The system calls of $1 beyond those of $2, as "name ×count, ...".
extra_calls() {
  LC_ALL=C join -1 2 -2 2 -a 1 -e 0 -o 0,1.1,2.1 "$scratch/calls.$1" "$scratch/calls.$2" |
    awk '$2 > $3 { printf "%s%s ×%d", (n++ ? ", " : ""), $1, $2 - $3 }'
}

# Wall time: each round is one hyperfine run with the programs side by side,
# in an order rotated from round to round, since whichever runs first pays for
# it. Each round's medians go on one line, in the order of `timed`.
for ((round = 0; round < rounds; round++)); do
  order=()
  for ((i = 0; i < ${#timed[@]}; i++)); do
    order+=("${timed[(i + round) % ${#timed[@]}]}")
  done
  "${clean[@]}" hyperfine -N --style none --warmup 100 --runs "$runs" --export-json "$scratch/round.json" \
    "${order[@]}" >/dev/null 2>&1
  for binary in "${timed[@]}"; do
    awk -v want="$binary" '
      /"command":/ { split($0, part, "\""); command = part[4] }
      /"median":/ && command == want { gsub(/[^0-9.e+-]/, "", $2); print $2; exit }' \
      "$scratch/round.json"
  done | paste -sd' '
done >"$scratch/medians"
# Column $1 of the round medians, in µs: "median min max".
wall_us() { awk -v c="$1" '{ print $c * 1e6 }' "$scratch/medians" | summary; }
# The ratio of columns $1 and $2 in each round: "median min max".
wall_ratio() { awk -v a="$1" -v b="$2" '{ print $a / $b }' "$scratch/medians" | summary; }

count_instructions "$program" "$counted_runs" >"$scratch/instructions.program"
count_instructions "$floor" "$counted_runs" >"$scratch/instructions.floor"
count_instructions "$floor_position" "$counted_runs" >"$scratch/instructions.floor_position"
count_instructions "$floor_several" "$counted_runs" >"$scratch/instructions.floor_several"
count_instructions "$dynamic" "$linked_runs" >"$scratch/instructions.dynamic"
count_instructions "$static_cxx" "$linked_runs" >"$scratch/instructions.static_cxx"
count_system_calls "$program" program
count_system_calls "$floor" floor
count_system_calls "$floor_position" floor_position
count_system_calls "$floor_several" floor_several

# The wait on a long line: a 1 MiB line and its line feed come down a pipe,
# which the program reads one byte per read; cat drains the same pipe to
# /dev/null. Both pipelines start with the same cat, so the difference is the
# readers'.
head -c $((1 << 20)) /dev/zero | tr '\0' x >"$scratch/line"
echo >>"$scratch/line"
echo >"$scratch/empty-line"
"${clean[@]}" hyperfine --style none --warmup 1 --runs "$line_runs" --export-json "$scratch/line.json" \
  "cat $scratch/line | $program >/dev/null" "cat $scratch/line | cat >/dev/null" >/dev/null 2>&1
# "median min max" of the two pipelines' times, in ms, one line each.
awk '/"median":/ { gsub(/[^0-9.e+-]/, "", $2); m = $2 }
     /"min":/ { gsub(/[^0-9.e+-]/, "", $2); lo = $2 }
     /"max":/ { gsub(/[^0-9.e+-]/, "", $2); print m * 1e3, lo * 1e3, $2 * 1e3 }' \
  "$scratch/line.json" >"$scratch/line-times"
peak_rss_on() { # input file, runs
  for ((i = 0; i < $2; i++)); do
    # shellcheck disable=SC2002 # a pipe, not a file, is what is measured
    cat "$1" | "${clean[@]}" /usr/bin/time -f %M -o "$scratch/time" "$program" >/dev/null
    cat "$scratch/time"
  done | summary
}

# ---- The section, every figure from the measurements above.

# Number formatting: 28846 -> 28,846; "a b c" summaries -> their parts.
thousands() {
  LC_ALL=C awk -v n="$1" 'BEGIN {
    s = sprintf("%d", n); out = ""
    while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
    print s out }'
}
field() { cut -d' ' -f"$2" <<<"$1"; }
median_of() { field "$1" 1; }
range_of() { # "a b c" with formatter $2 -> "b–c", or "b" when b = c
  local low high
  low=$($2 "$(field "$1" 2)")
  high=$($2 "$(field "$1" 3)")
  if [[ $low == "$high" ]]; then echo "$low"; else echo "$low–$high"; fi
}
as_is() { echo "$1"; }
ratio() { LC_ALL=C printf '%.3f' "$1"; }
micro() { LC_ALL=C printf '%.0f' "$1"; }
milli() { LC_ALL=C printf '%.1f' "$1"; }
round_to() { LC_ALL=C awk -v n="$1" -v unit="$2" 'BEGIN { printf "%d", int(n / unit + 0.5) * unit }'; }

position=$(of_form position "$scratch/instructions.program")
several=$(of_form several "$scratch/instructions.program")
floor_count=$(of_form "" "$scratch/instructions.floor")
floor_position_count=$(of_form "" "$scratch/instructions.floor_position")
floor_several_count=$(of_form "" "$scratch/instructions.floor_several")
dynamic_count=$(of_form "" "$scratch/instructions.dynamic")
static_cxx_count=$(of_form "" "$scratch/instructions.static_cxx")
position_runs=$(awk '$1 == "position"' "$scratch/instructions.program" | wc -l)
several_runs=$((counted_runs - position_runs))
rss_program=$(peak_rss_kib "$program")
rss_floor=$(peak_rss_kib "$floor")
rss_floor_position=$(peak_rss_kib "$floor_position")
rss_floor_several=$(peak_rss_kib "$floor_several")
rss_line=$(peak_rss_on "$scratch/line" "$line_runs")
rss_empty_line=$(peak_rss_on "$scratch/empty-line" "$rss_runs")
line_program=$(sed -n 1p "$scratch/line-times")
line_cat=$(sed -n 2p "$scratch/line-times")
extra_position=$(median_of "$position")
extra_position=$((extra_position - $(median_of "$floor_position_count")))
extra_several=$(median_of "$several")
extra_several=$((extra_several - $(median_of "$floor_several_count")))
spread_position=$(($(field "$position" 3) - $(field "$position" 2)))
spread_several=$(($(field "$several" 3) - $(field "$several" 2)))

row() { # name, instructions summary, write calls, RSS summary, binary
  printf '| %s | %s | %s | %s | %s | %s |\n' "$1" "$(thousands "$(median_of "$2")")" \
    "$(range_of "$2" thousands)" "$3" "$(median_of "$4")" "$(thousands "$(stat -c %s "$5")")"
}
wall_row() { # name, column of the round medians
  local time vs_floor
  time=$(wall_us "$2")
  vs_floor=$(wall_ratio "$2" 2)
  printf '| %s | %s µs | %s µs | %s |\n' "$1" "$(micro "$(median_of "$time")")" \
    "$(range_of "$time" micro)" "$(ratio "$(median_of "$vs_floor")")"
}
ratio_position=$(wall_ratio 1 3)
ratio_several=$(wall_ratio 1 4)
ratio_floor=$(wall_ratio 1 2)

cat <<SECTION
# Performance

What a run of array-report costs, and why it is linked the way it is. Every
figure below comes from one run of

\`\`\`sh
bench/run.sh >bench/README.md
\`\`\`

which builds the \`bench\` preset (the release build, the floors, and
array-report linked in the two other ways of [Link mode](#link-mode)), and
prints this file, figures and all. It needs valgrind, strace, hyperfine and
time; where any is missing it names its package and stops. CI builds the
benchmark programs (\`cmake --workflow --preset bench\`) but never times
them.

A run is one short process, so what it costs is almost all start-up. The
benchmark compares the release build with static floor programs written in
C style (\`bench/floor.cpp\`), run with standard input at its end and
standard output on /dev/null: \`floor\` writes a report of the same size in
one write and reads one line; \`floor-bytewise-position\` and
\`floor-bytewise-several\` first make the one-byte writes that array-report
makes for the Russian texts of the report form that names a position
($(($(writes floor_position.several) - 1)) of them) and of the form with several maxima ($(($(writes floor_several.several) - 1))), numbers
they take from the program's own texts. Each form of array-report is set
against the floor of its own form.

Every measured program runs in one small, fixed environment,
\`env -i PATH=/usr/bin:/bin\`, whatever the calling shell exports: the C
library's start-up walks the whole environment, so a larger one adds
start-up work to every static program alike.

## Figures

Measured on $(nproc) cores of
$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), Linux $(uname -r), at commit
\`$(git describe --always --dirty)\`, with load averages (1, 5 and 15 minutes) of
$load_at_start when the measuring began and $(cut -d ' ' -f 1-3 /proc/loadavg) when it ended.

| program | instructions (median) | instructions (range) | write calls | peak RSS (KiB) | binary (bytes) |
| --- | ---: | ---: | ---: | ---: | ---: |
$(row "array-report, position form" "$position" "$(writes program.position)" "$rss_program" "$program")
$(row "array-report, several-maxima form" "$several" "$(writes program.several)" "$rss_program" "$program")
$(row floor "$floor_count" "$(writes floor.several)" "$rss_floor" "$floor")
$(row floor-bytewise-position "$floor_position_count" "$(writes floor_position.several)" "$rss_floor_position" "$floor_position")
$(row floor-bytewise-several "$floor_several_count" "$(writes floor_several.several)" "$rss_floor_several" "$floor_several")

Instructions come from \`valgrind --tool=callgrind\` over $counted_runs runs of each
program, array-report's sorted by the form each run drew ($position_runs runs drew
the position form, $several_runs the other). They are not the same from run to run
of array-report: each run draws another array, whose numbers take one or
two digits to write and whose search for the largest value takes another
path, so one form's count varied by up to $(thousands "$spread_position") (position form) and
$(thousands "$spread_several") (several maxima) instructions here. The floors do the same work every
time: their counts came out as $(range_of "$floor_count" thousands), $(range_of "$floor_position_count" thousands) and $(range_of "$floor_several_count" thousands). Form
for form, array-report's median runs $(thousands "$extra_position") (position) and
$(thousands "$extra_several") (several maxima) instructions more than its bytewise floor's;
it makes these system calls more than that floor, which makes the same
one-byte writes:
$(extra_calls program.position floor_position.several) (position form),
$(extra_calls program.several floor_several.several)
(several maxima), $(($(all_calls program.position) - $(all_calls floor_position.several))) and $(($(all_calls program.several) - $(all_calls floor_several.several))) in all. Write calls come from \`strace -c\` over
$strace_runs runs, and peak RSS is the median of $rss_runs runs of \`/usr/bin/time -f %M\`,
which read $(range_of "$rss_program" as_is) KiB for array-report: the same few pages, counted
differently from run to run.

| program | median wall time | range over rounds | vs floor, median of the rounds' ratios |
| --- | ---: | ---: | ---: |
$(wall_row "array-report (either form)" 1)
$(wall_row floor 2)
$(wall_row floor-bytewise-position 3)
$(wall_row floor-bytewise-several 4)

Wall times are medians from hyperfine, $rounds rounds of $runs runs with the four
programs side by side, their order rotated each round because the first
one pays for it; the table gives the median and the range of the rounds'
medians, and the median of each round's ratio to floor, which need not be
the ratio of the medians. Each run of array-report draws one form or the other, so it is
set against both bytewise floors: round by round, array-report /
floor-bytewise-position came out at $(range_of "$ratio_position" ratio) (median $(ratio "$(median_of "$ratio_position")")),
array-report / floor-bytewise-several at $(range_of "$ratio_several" ratio) (median $(ratio "$(median_of "$ratio_several")")), and
array-report / floor at $(range_of "$ratio_floor" ratio) (median $(ratio "$(median_of "$ratio_floor")")). Beyond floor's system
calls, array-report makes $(($(all_calls program.position) - $(all_calls floor.several))) more in the position form, $(($(writes program.position) - $(writes floor.several))) of them
writes, and $(($(all_calls program.several) - $(all_calls floor.several))) more with several maxima, $(($(writes program.several) - $(writes floor.several))) of them writes. Wall
time is noisy on a machine shared with other work, as the ranges show; the
instruction counts above are not.

## A long piped line

From a pipe the program reads one byte per read, so that nothing past its
line feed is taken; a line that a person types or a script pipes costs
nothing to speak of, a very long one does. A 1 MiB line from a pipe,
$line_runs runs each:

| reader | median wall time | range | vs cat | peak RSS (KiB) |
| --- | ---: | ---: | ---: | ---: |
| array-report | $(milli "$(median_of "$line_program")") ms | $(range_of "$line_program" milli) ms | $(ratio "$(awk -v a="$(median_of "$line_program")" -v b="$(median_of "$line_cat")" 'BEGIN { print a / b }')") | $(median_of "$rss_line") |
| cat | $(milli "$(median_of "$line_cat")") ms | $(range_of "$line_cat" milli) ms | 1.000 | |

array-report's peak RSS on an empty line from a pipe: $(median_of "$rss_empty_line") KiB, the median
of $rss_runs runs; the $(median_of "$rss_line") KiB above is the median of $line_runs on the long line.

## Link mode

The program is linked fully statically (\`ARRAY_REPORT_STATIC\`,
on by default). It uses neither iostreams nor stdio for its console, so
linking pulls in little of the C++ runtime, and a static binary skips the
dynamic loader altogether. Linked dynamically the same program runs about
$(thousands "$(round_to "$(median_of "$dynamic_count")" 1000)") instructions (median of $linked_runs runs), mostly loading and relocating the
shared C and C++ runtimes; with only the C++ runtime static, about
$(thousands "$(round_to "$(median_of "$static_cxx_count")" 1000)"), still paying for the loader and libc.so; fully static, the
$(thousands "$(median_of "$position")") or $(thousands "$(median_of "$several")") above. The sanitizer preset links dynamically, as the
sanitizers require.
SECTION
