#!/usr/bin/env bash
# Makes small clips and photos for the metadata probes into the folder given as the only argument.
#   hd-timecode.mov    1 s H.264 High 320x180 25 fps, stereo 24-bit PCM 48 kHz, timecode track 01:00:00:00
#   dropframe.mov      1.001 s MPEG-4 320x180 29.97 fps, timecode 00:00:59;29
#   mpeg2.mxf          1 s MPEG-2 720x576 25 fps, 16-bit PCM, timecode 10:00:00:00
#   frame-timecode.ts  1 s MPEG-2 320x180 25 fps in MPEG-TS; timecode 02:00:00:00 only in its GOP headers
#   plain.avi          1 s Motion JPEG 320x180 25 fps, no timecode
#   tone.wav           1 s stereo 24-bit PCM 48 kHz
#   exif.jpg           160x120 with camera Exif written by exiv2
#   photo.heic         64x48 HEIC encoded by heif-enc
#   tiny.cr3           metadata-only CR3 (camera, lens and shot settings; 6000x4000 in Exif)
set -euo pipefail
out=${1:?usage: make-probe-fixtures.sh FOLDER}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)

"${ff[@]}" -f lavfi -i testsrc=s=320x180:r=25:d=1 -f lavfi -i sine=r=48000:d=1 -c:v libx264 -profile:v high \
  -pix_fmt yuv420p -c:a pcm_s24le -ac 2 -timecode 01:00:00:00 "$out/hd-timecode.mov"
"${ff[@]}" -f lavfi -i testsrc=s=320x180:r=30000/1001:d=1 -c:v mpeg4 -timecode "00:00:59;29" "$out/dropframe.mov"
"${ff[@]}" -f lavfi -i testsrc=s=720x576:r=25:d=1 -f lavfi -i sine=r=48000:d=1 -c:v mpeg2video -b:v 5M \
  -c:a pcm_s16le -timecode 10:00:00:00 "$out/mpeg2.mxf"
"${ff[@]}" -f lavfi -i testsrc=s=320x180:r=25:d=1 -c:v mpeg2video -timecode 02:00:00:00 "$out/frame-timecode.ts"
"${ff[@]}" -f lavfi -i testsrc=s=320x180:r=25:d=1 -c:v mjpeg "$out/plain.avi"
"${ff[@]}" -f lavfi -i sine=r=48000:d=1 -c:a pcm_s24le -ac 2 "$out/tone.wav"

"${ff[@]}" -f lavfi -i color=c=green:s=160x120 -frames:v 1 "$out/exif.jpg"
exiv2 -M"set Exif.Image.Make SONY" -M"set Exif.Image.Model ILCE-7M4" -M"set Exif.Photo.ExposureTime 1/60" \
  -M"set Exif.Photo.FNumber 11/1" -M"set Exif.Photo.ISOSpeedRatings 800" -M"set Exif.Photo.FocalLength 237/10" \
  -M"set Exif.Photo.WhiteBalance 0" -M"set Exif.Photo.LensModel FE 24-70mm F2.8 GM II" "$out/exif.jpg"
"${ff[@]}" -f lavfi -i color=c=green:s=64x48 -frames:v 1 "$out/heic-source.png"
heif-enc -q 50 -o "$out/photo.heic" "$out/heic-source.png" >/dev/null
rm -f "$out/heic-source.png"
python3 "$here/make-tiny-cr3.py" "$out/tiny.cr3"
