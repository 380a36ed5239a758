#!/usr/bin/env bash
# scripts/caption-parallel judged as an archive job would use it: 4 shards
# over a manifest of 200 small photos through GNU parallel on this machine.
#   caption_parallel_test.sh QUILLMARK QUILLMARK-META
set -euo pipefail
export QUILLMARK=$1
meta=$2
script=$(cd "$(dirname "$0")/../.." && pwd)/scripts/caption-parallel
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# 200 photos of 640x480 pixels of noise, named in a manifest beside their
# folder: large enough that a run takes the better part of a second, so that
# the kill below lands while the workers are still at it, however fast the
# machine.
mkdir photos out
{ printf 'P6\n640 480\n255\n'; head -c $((640 * 480 * 3)) /dev/urandom; } > tile.ppm
cjpeg -quality 90 tile.ppm > tile.jpg
for i in $(seq -w 1 200); do cp tile.jpg "photos/p$i.jpg"; echo "photos/p$i.jpg"; done > manifest.txt

run() { "$script" -j 4 --manifest manifest.txt --report "$1" -- --text '{filename}' --output out; }

# The paths of a joined report with their status, sorted: "path status".
reported() {
  python3 -c '
import json, sys
for line in open(sys.argv[1]):
    o = json.loads(line)
    print(o["path"], o["status"])' "$1" | sort
}

# Every output complete: djpeg decodes it and its record gives its caption.
check_outputs() {
  [[ $(find out -name '*.jpg' ! -name '.*' | wc -l) -eq 200 ]] || fail "not 200 outputs"
  while read -r photo; do
    name=$(basename "$photo")
    djpeg "out/$photo" > /dev/null 2>&1 || fail "djpeg cannot decode out/$photo"
    "$meta" record "out/$photo" | grep -q "\"$name\"" || fail "no record in out/$photo"
  done < manifest.txt
}

stamps() { find out -name '*.jpg' ! -name '.*' -printf '%P %i %T@\n' | sort; }

# 1. Every photo captioned exactly once, and the reports name the manifest.
run first.jsonl || fail "the first run failed"
reported first.jsonl > got.txt
sed 's/$/ captioned/' manifest.txt | sort > want.txt
diff -u want.txt got.txt > /dev/null || fail "the reports of the first run are not the manifest, each captioned once"
check_outputs
stamps > before.txt

# 2. Run again: every output is up to date, nothing is written.
rm -rf first.jsonl.shards
run second.jsonl || fail "the second run failed"
stamps > after.txt
diff -u before.txt after.txt > /dev/null || fail "the second run wrote outputs"
reported second.jsonl | awk '{print $2}' | sort -u | grep -qx skipped || fail "the second run did not skip"
[[ $(reported second.jsonl | awk '$2 != "skipped"' | wc -l) -eq 0 ]] || fail "the second run did more than skip"

# 3. Killed half-way with SIGKILL, then run again: every output complete and
# none written twice.
rm -rf out second.jsonl.shards && mkdir out
setsid "$script" -j 4 --manifest manifest.txt --report third.jsonl -- --text '{filename}' --output out \
  > /dev/null 2>&1 &
leader=$!
for _ in $(seq 1 6000); do
  [[ $(find out -name '*.jpg' ! -name '.*' | wc -l) -ge 5 ]] && break
  sleep 0.01
done
# GNU parallel starts each job in a process group of its own: the workers
# are found by the manifest's path (in this test's own folder) that every
# one of them was given.
kill -KILL -- -"$leader"
pkill -KILL -f -- "$work/" || true
wait "$leader" 2> /dev/null || true
for _ in $(seq 1 500); do
  pgrep -f -- "$work/" > /dev/null || break
  sleep 0.01
done
done_before=$(find out -name '*.jpg' ! -name '.*' | wc -l)
[[ $done_before -ge 5 && $done_before -lt 200 ]] || fail "the kill did not come half-way ($done_before done)"
stamps > killed.txt
run third.jsonl || fail "the run after the kill failed"
check_outputs
stamps > finished.txt
[[ -z $(comm -23 killed.txt finished.txt) ]] || fail "outputs done before the kill were written again"
reported third.jsonl | awk '$2 == "captioned" {print $1}' | sort | uniq -d | grep -q . && fail "a photo captioned twice"
reported third.jsonl | awk '{print $1}' | sort -u | diff -q - <(sort manifest.txt) > /dev/null ||
  fail "the reports after the kill do not name the manifest"
echo "caption-parallel: 1 passed, 0 failed"
