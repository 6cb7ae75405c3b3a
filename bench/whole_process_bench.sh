#!/usr/bin/env bash
# Whole-process benchmark: the time a user waits for qor-carve, start-up,
# reading, carving and writing included, against ImageMagick's
# -liquid-rescale (liblqr) on one thread (MAGICK_THREAD_LIMIT=1).
#
#   bench/whole_process_bench.sh [builddir] [rounds]   (defaults: build, 5)
#
# Jobs: a 1024 x 768 photograph narrowed to 768 columns, BMP -> BMP,
# JPEG -> JPEG and PNG -> PNG, and a 2000 x 1500 one narrowed to 1500,
# JPEG -> JPEG. The two commands alternate, round by round, so that a busy
# machine slows both alike; each job reports the median of the rounds and
# the ratio of the medians. Then a batch of 24 photographs (1024 x 768,
# made from the test photographs) is carved to 768 columns with --jobs 1
# and with --jobs 2 (alternating, median of 5 runs each). The inputs are
# made in a temporary folder, removed at the end.
set -euo pipefail
build=${1:-build}
rounds=${2:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
carve=$(cd "$(dirname "$build/cli/qor-carve")" 2>/dev/null && pwd)/qor-carve
if [ ! -x "$carve" ]; then
  echo "whole_process_bench: $build/cli/qor-carve not found; build first (make build)" >&2
  exit 1
fi
if ! command -v convert >/dev/null; then
  echo "whole_process_bench: ImageMagick's convert not found (scripts/install-deps)" >&2
  exit 1
fi
export MAGICK_THREAD_LIMIT=1
photos=$here/tests/data/photos
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The inputs: the 1024 x 768 photograph in the three formats, a 2000 x 1500
# one from the 4000 x 3000 photograph.
# (ImageMagick's warnings about the photographs' XMP are of no interest.)
convert "$photos/IMG-20191006-WA0002.jpg" -type TrueColor "BMP3:$tmp/photo.bmp" 2>/dev/null
convert "$photos/IMG-20191006-WA0002.jpg" "$tmp/photo.png" 2>/dev/null
cp "$photos/IMG-20191006-WA0002.jpg" "$tmp/photo.jpg"
convert "$photos/IMG_20200827_231612.jpg" -resize '2000x1500!' -quality 92 "$tmp/large.jpg" 2>/dev/null

# Seconds taken by the command in "$@" (its output thrown away).
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "whole_process_bench: failed: $*" >&2; exit 1; }
  local end=$EPOCHREALTIME
  echo "$start $end" | awk '{ printf "%.4f\n", $2 - $1 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Whole-process benchmark: qor-carve against ImageMagick -liquid-rescale (liblqr), MAGICK_THREAD_LIMIT=1"
echo "median of $rounds rounds, the two commands alternating; $(nproc) processors"
printf '%-34s %12s %14s %8s\n' "job" "qor-carve s" "ImageMagick s" "ratio"
job() {
  local label=$1 input=$2 ext=$3 width=$4 height=$5
  local ours=() theirs=()
  for ((r = 0; r < rounds; r++)); do
    ours+=("$(seconds "$carve" -q "$input" --size "${width}x" -o "$tmp/ours.$ext")")
    theirs+=("$(seconds convert "$input" -liquid-rescale "${width}x${height}!" "$tmp/theirs.$ext")")
  done
  local o t
  o=$(printf '%s\n' "${ours[@]}" | median)
  t=$(printf '%s\n' "${theirs[@]}" | median)
  printf '%-34s %12.3f %14.3f %7.1fx\n' "$label" "$o" "$t" "$(echo "$t $o" | awk '{ print $1 / $2 }')"
}
job "1024x768 -> 768 wide, BMP -> BMP" "$tmp/photo.bmp" bmp 768 768
job "1024x768 -> 768 wide, JPEG -> JPEG" "$tmp/photo.jpg" jpg 768 768
job "1024x768 -> 768 wide, PNG -> PNG" "$tmp/photo.png" png 768 768
job "2000x1500 -> 1500 wide, JPEG -> JPEG" "$tmp/large.jpg" jpg 1500 1500

# The batch: 24 photographs of 1024 x 768, each test photograph cropped
# and mirrored into several distinct pictures.
mkdir -p "$tmp/batch"
n=0
for source in "$photos"/*.jpg "$photos"/*.png; do
  for variant in plain flop crop; do
    [ $n -ge 24 ] && break 2
    case $variant in
      plain) convert "$source" -resize '1024x768!' "$tmp/batch/p$n.jpg" 2>/dev/null ;;
      flop) convert "$source" -flop -resize '1024x768!' "$tmp/batch/p$n.jpg" 2>/dev/null ;;
      crop) convert "$source" -gravity center -crop 80%x80%+0+0 +repage -resize '1024x768!' \
              "$tmp/batch/p$n.jpg" 2>/dev/null ;;
    esac
    n=$((n + 1))
  done
done
# The wall-clock and the processor seconds (user and system) of the
# command in "$@".
wall_and_cpu() {
  local TIMEFORMAT='%R %U %S' report
  report=$({ time "$@" >/dev/null 2>&1 || echo failed; } 2>&1)
  if [[ $report == *failed* ]]; then
    echo "whole_process_bench: failed: $*" >&2
    exit 1
  fi
  echo "$report" | awk '{ printf "%.4f %.4f\n", $1, $2 + $3 }'
}
# The batch with --jobs 1 and with --jobs 2, the two alternating round by
# round; the medians of each: wall-clock and processor seconds. On a
# machine busy with other work the wall clock shows less of the gain than
# on an idle one; the processor time shows what the parallel run costs in
# all.
batch_run() {
  rm -rf "$tmp/out"
  wall_and_cpu "$carve" -q --jobs "$1" --size 768x "$tmp"/batch/*.jpg -o "$tmp/out/"
}
# A batch run takes seconds, long enough for the machine's speed to change
# in between: five rounds keep one slow spell from deciding the median.
batch_rounds=5
walls1=() cpus1=() walls2=() cpus2=()
for ((r = 0; r < batch_rounds; r++)); do
  read -r wall cpu < <(batch_run 1)
  walls1+=("$wall")
  cpus1+=("$cpu")
  read -r wall cpu < <(batch_run 2)
  walls2+=("$wall")
  cpus2+=("$cpu")
done
one=$(printf '%s\n' "${walls1[@]}" | median)
one_cpu=$(printf '%s\n' "${cpus1[@]}" | median)
two=$(printf '%s\n' "${walls2[@]}" | median)
two_cpu=$(printf '%s\n' "${cpus2[@]}" | median)
echo
echo "Batch of $n photographs 1024x768 -> 768 wide, JPEG -> JPEG (median of $batch_rounds)"
printf '  --jobs 1: %.3f s (%.3f s of processor)   --jobs 2: %.3f s (%.3f s of processor)   speed-up %.2fx\n' \
  "$one" "$one_cpu" "$two" "$two_cpu" "$(echo "$one $two" | awk '{ print $1 / $2 }')"
