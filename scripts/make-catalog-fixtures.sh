#!/usr/bin/env bash
# Makes the media catalog's fixtures into the folder given as the only argument: those of
# make-probe-fixtures.sh, and
#   aac.mov       1 s H.264 320x180 25 fps with mono AAC audio
#   rotated.mp4   1 s H.264 stored 320x180, with a display matrix of a quarter turn (shown 180x320)
#   preview.nef   a 320x240 green picture whose Exif names a Nikon camera and embeds a red 160x120 preview
#   green.jpg     160x120 green picture
#   blue.tif      160x120 blue TIFF
set -euo pipefail
out=${1:?usage: make-catalog-fixtures.sh FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/make-probe-fixtures.sh" "$out"
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)

"${ff[@]}" -f lavfi -i testsrc=s=320x180:r=25:d=1 -f lavfi -i sine=r=48000:d=1 -c:v libx264 -pix_fmt yuv420p \
  -c:a aac -ac 1 "$out/aac.mov"
"${ff[@]}" -f lavfi -i testsrc=s=320x180:r=25:d=1 -c:v libx264 -pix_fmt yuv420p "$out/upright.mp4"
# The rotation tag becomes a display matrix when the stream is copied.
"${ff[@]}" -i "$out/upright.mp4" -c copy -metadata:s:v:0 rotate=90 "$out/rotated.mp4"
rm -f "$out/upright.mp4"

"${ff[@]}" -f lavfi -i color=c=green:s=160x120 -frames:v 1 "$out/green.jpg"
"${ff[@]}" -f lavfi -i color=c=blue:s=160x120 -frames:v 1 "$out/blue.tif"
# exiv2 -it inserts <name>-thumb.jpg as the Exif preview of <name>.jpg.
"${ff[@]}" -f lavfi -i color=c=green:s=320x240 -frames:v 1 "$out/preview.jpg"
"${ff[@]}" -f lavfi -i color=c=red:s=160x120 -frames:v 1 "$out/preview-thumb.jpg"
exiv2 -M"set Exif.Image.Make NIKON CORPORATION" -M"set Exif.Image.Model NIKON Z 6" "$out/preview.jpg"
exiv2 -it "$out/preview.jpg"
mv "$out/preview.jpg" "$out/preview.nef"
rm -f "$out/preview-thumb.jpg"
