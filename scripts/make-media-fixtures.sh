#!/usr/bin/env bash
# Makes small media fixtures with ffmpeg into the folder given as the only argument.
#   timed.mp4     3 s, 160x120: red for the first 0.5 s, then blue (key frame every 10 frames)
#   testsrc.mp4   2 s, 320x240 test pattern
#   rotated.mp4   1 s, 160x80 stored as red left half and blue right half, with a display matrix of a
#                 quarter turn counter-clockwise (shown 80x160, blue on top)
#   short.mp4     0.2 s, 160x120 green
#   green.jpg     160x120 green picture
#   large.jpg     1600x1200 yellow picture
set -euo pipefail
out=${1:?usage: make-media-fixtures.sh FOLDER}
mkdir -p "$out"
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
enc=(-c:v mpeg4 -q:v 2 -pix_fmt yuv420p)

"${ff[@]}" -f lavfi -i "color=c=red:s=160x120:r=25:d=0.5" -f lavfi -i "color=c=blue:s=160x120:r=25:d=2.5" \
  -filter_complex "[0:v][1:v]concat=n=2:v=1:a=0" "${enc[@]}" -g 10 "$out/timed.mp4"
"${ff[@]}" -f lavfi -i "testsrc=s=320x240:r=25:d=2" "${enc[@]}" "$out/testsrc.mp4"
"${ff[@]}" -f lavfi -i "color=c=red:s=80x80:r=25:d=1" -f lavfi -i "color=c=blue:s=80x80:r=25:d=1" \
  -filter_complex "[0:v][1:v]hstack" "${enc[@]}" "$out/unrotated.mp4"
# The rotation tag becomes a display matrix when the stream is copied.
"${ff[@]}" -i "$out/unrotated.mp4" -c copy -metadata:s:v:0 rotate=90 "$out/rotated.mp4"
rm -f "$out/unrotated.mp4"
"${ff[@]}" -f lavfi -i "color=c=green:s=160x120:r=25:d=0.2" "${enc[@]}" "$out/short.mp4"
"${ff[@]}" -f lavfi -i "color=c=green:s=160x120" -frames:v 1 -q:v 2 "$out/green.jpg"
"${ff[@]}" -f lavfi -i "color=c=yellow:s=1600x1200" -frames:v 1 -q:v 2 "$out/large.jpg"
