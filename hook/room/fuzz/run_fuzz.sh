#!/bin/sh
# Runs the fuzzer for a short, bounded time over the seed answers; new inputs go to a temp
# folder, a crashing input is kept as ARTIFACT_DIR/room_parse_fuzzer-crash-*.
# usage: run_fuzz.sh FUZZER SEED_DIR SECONDS ARTIFACT_DIR
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cd "$work"
"$1" -max_total_time="$3" -timeout=10 -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
  -artifact_prefix="$4/room_parse_fuzzer-" "$work/corpus" "$2"
