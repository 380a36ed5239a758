#!/usr/bin/env bash
# Whole-run comparison of putting the editor's packet into a large JPEG:
#   cp          copying the file (the floor: every byte read and written once)
#   quillmark   quillmark-meta write-xmp FILE PACKET (the built-in template with
#               a caption record)
#   exiv2       exiv2 -M"set Xmp.dc.description ..." FILE (the same caption)
# Each run starts from a fresh copy of the picture; the copy is not timed. The
# tools take turns, so that all of them see the same machine state.
#
# Usage: bench/write_xmp.sh BUILD_DIR [RUNS] [PICTURE]
#   BUILD_DIR  a build folder with inspector/quillmark-meta and
#              bench/bench_container_rewrite (configured with -DQM_BENCH=ON)
#   RUNS       timed runs per tool (default 15); the median is reported
#   PICTURE    a JPEG of 6 to 25 MB; made with ImageMagick when not given
set -euo pipefail

build=${1:?usage: bench/write_xmp.sh BUILD_DIR [RUNS] [PICTURE]}
runs=${2:-15}
meta=$build/inspector/quillmark-meta
templater=$build/bench/bench_container_rewrite
for tool in "$meta" "$templater"; do
  [[ -x $tool ]] || { echo "missing $tool: build $build with -DQM_BENCH=ON" >&2; exit 2; }
done
command -v exiv2 >/dev/null || { echo "exiv2 is not installed (scripts/setup)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [[ -n ${3:-} ]]; then
  cp "$3" "$work/picture.jpg"
else
  command -v convert >/dev/null || { echo "no PICTURE given and no ImageMagick to make one" >&2; exit 2; }
  # Fine noise compresses badly: about 15 MB at this size and quality.
  convert -size 4000x3000 xc:gray +noise Random -quality 95 "$work/picture.jpg"
fi
size=$(stat -c %s "$work/picture.jpg")
"$templater" --print-template > "$work/packet.xmp"
caption="A benchmark caption"

# Microseconds a command takes, from a fresh copy of the picture.
time_us() {
  cp "$work/picture.jpg" "$work/target.jpg"
  sync
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}

declare -a t_cp t_qm t_exiv2
for ((i = 0; i < runs; i++)); do
  t_cp+=("$(time_us cp "$work/picture.jpg" "$work/copy.jpg")")
  t_qm+=("$(time_us "$meta" write-xmp "$work/target.jpg" "$work/packet.xmp")")
  t_exiv2+=("$(time_us exiv2 -M"set Xmp.dc.description $caption" "$work/target.jpg")")
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
m_cp=$(median "${t_cp[@]}")
m_qm=$(median "${t_qm[@]}")
m_exiv2=$(median "${t_exiv2[@]}")

printf 'picture: %d bytes, %d runs each, median wall time in microseconds\n' "$size" "$runs"
printf '  %-10s %10s\n' cp "$m_cp" quillmark "$m_qm" exiv2 "$m_exiv2"
awk -v qm="$m_qm" -v cp="$m_cp" -v ex="$m_exiv2" \
  'BEGIN { printf "quillmark / cp    = %.2f\nquillmark / exiv2 = %.2f (goal: at most 0.50)\n", qm / cp, qm / ex }'
