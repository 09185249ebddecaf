#!/bin/sh
# Runs fileops_bench with interleaved repetitions and prints each of the
# program's throughputs as a ratio of the tool's, from the medians.
# Usage: run_bench.sh path/to/fileops_bench [repetitions]
set -eu
bench=$1
reps=${2:-7}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$out" --benchmark_out_format=json
median() {
  jq -r --arg n "$1" '.benchmarks[] | select((.run_name | split("/")[0]) == $n and .aggregate_name == "median")
                      | .bytes_per_second' "$out"
}
ratio() {
  awk -v a="$(median "$1")" -v b="$(median "$2")" -v l="$3" \
    'BEGIN { printf "%s: %.0f MB/s vs %.0f MB/s, ratio %.2f\n", l, a / 1e6, b / 1e6, a / b }'
}
ratio BM_Sha256File BM_OpensslDgst "sha256File / openssl dgst -sha256"
ratio BM_CopyFile BM_Cp "copyFile / cp"
