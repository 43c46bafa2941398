#!/usr/bin/env bash
# Throughput of bench/engine_copy against cp, rsync and the checksum tools, on one machine in one session.
# Run by hand as root (it drops the page cache before every timed run): bench/throughput.sh [ROUNDS]
# (one round by default, so a run stays within minutes; medians over the rounds). FULL=1 adds the md5
# and rsync runs, the standalone digest tools and the 32 KiB small-file set.
# Environment: ENGINE_COPY (the engine_copy binary), BENCH_DIR (where the scratch folder goes; its
# filesystem is the one measured), BACKUP_DIR (where the backup destination goes, by default beside the
# primary; point it at a second drive to measure two drives), BIG_FILES, BIG_MIB, SMALL_FILES, SMALL_KIB,
# MANY_COUNTS (the small-file cases, by default "10000 50000" files of MANY_KIB, by default 4 KiB; empty for
# none).
# Where the CPU has SHA extensions, the SHA-256 verification is measured again with OpenSSL told not to use
# them. System calls per file come from strace -c -f when strace is installed.
set -euo pipefail

rounds=${1:-1}
full=${FULL:-0}
here=$(cd "$(dirname "$0")" && pwd)
engine=${ENGINE_COPY:-}
if [ -z "$engine" ]; then
  for candidate in "$here"/../build-perf-release/bench/engine_copy "$here"/../build*/bench/engine_copy; do
    if [ -x "$candidate" ]; then engine=$candidate; break; fi
  done
fi
[ -x "$engine" ] || { echo "engine_copy not found; build it or set ENGINE_COPY" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "run as root: every timed run starts with a dropped page cache" >&2; exit 2; }

big_files=${BIG_FILES:-8}
big_mib=${BIG_MIB:-256}
small_files=${SMALL_FILES:-20000}
small_kib=${SMALL_KIB:-32}
many_counts=${MANY_COUNTS-10000 50000}
many_kib=${MANY_KIB:-4}
has_sha_ni=no
if grep -qw sha_ni /proc/cpuinfo; then has_sha_ni=yes; fi
# OpenSSL's capability mask: bit 29 of the leaf-7 EBX word is the SHA extensions.
without_sha=(env OPENSSL_ia32cap=":~0x20000000")

scratch=$(mktemp -d "${BENCH_DIR:-/tmp}/brimvale-bench.XXXXXX")
backup_parent=$scratch
if [ -n "${BACKUP_DIR:-}" ]; then backup_parent=$(mktemp -d "$BACKUP_DIR/brimvale-bench-backup.XXXXXX"); fi
cleanup() { rm -rf "$scratch"; [ "$backup_parent" = "$scratch" ] || rm -rf "$backup_parent"; }
trap cleanup EXIT INT TERM

drop_caches() { sync; echo 3 > /proc/sys/vm/drop_caches; }
now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Peak resident memory comes from GNU time (package "time"); without it the line says nan.
measure_rss=()
if [ -x /usr/bin/time ]; then measure_rss=(/usr/bin/time -f "%M" -o "$scratch/rss"); fi

declare -A samples
# Each sample is also printed as it comes, so an interrupted run still shows what it measured.
record() {
  samples[$1]+="$2 "
  echo "sample: $1 $2"
}
median() {
  tr ' ' '\n' <<<"${samples[$1]:-}" | awk 'NF' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit } if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
samples_of() { local text=${samples[$1]:-}; echo "${text% }"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b == 0 || a == "nan" || b == "nan") print "nan"; else printf "%.3f", a / b }'; }

# ---- data
echo "machine: $(nproc) cores, $(awk '/MemTotal/ { printf "%.1f GiB RAM", $2 / 1048576 }' /proc/meminfo)"
echo "filesystem: $(df -T "$scratch" | awk 'NR == 2 { print $2 " on " $1 }'), backup on $(df -T "$backup_parent" | awk 'NR == 2 { print $2 " on " $1 }')"
echo "cpu: $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), SHA extensions: $has_sha_ni"
echo "load average at start: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "data: big ${big_files} x ${big_mib} MiB$([ "$full" = 1 ] && echo ", small ${small_files} x ${small_kib} KiB"), many ${many_counts// /, } x ${many_kib} KiB, ${rounds} rounds"
mkdir -p "$scratch/big" "$scratch/small" "$scratch/out"
for i in $(seq 1 "$big_files"); do
  head -c "$((big_mib * 1048576))" /dev/urandom > "$scratch/big/A001C$(printf %03d "$i").mov"
done
per_folder=1000
# A card-like tree of FILES files of KIB KiB under DIR, a thousand per folder.
make_card() {
  local root=$1 files=$2 kib=$3 f count dir
  for f in $(seq 0 $(((files + per_folder - 1) / per_folder - 1))); do
    count=$((files - f * per_folder < per_folder ? files - f * per_folder : per_folder))
    dir="$root/DCIM/$(printf %03d $((100 + f)))CANON"
    mkdir -p "$dir"
    head -c "$((count * kib * 1024))" /dev/urandom | (cd "$dir" && split -b "$((kib * 1024))" -a 4 -d - IMG_)
  done
}
if [ "$full" = 1 ]; then make_card "$scratch/small" "$small_files" "$small_kib"; fi
for count in $many_counts; do make_card "$scratch/many$count" "$count" "$many_kib"; done
sync

out="$scratch/out"
backup_out="$backup_parent/backup"
fresh_out() { rm -rf "$out" "$backup_out"; mkdir -p "$out" "$backup_out"; sync; }

# engine_copy with the given arguments; records its copy and whole-run seconds under NAME.
engine_run() {
  local name=$1; shift
  fresh_out; drop_caches
  local log="$scratch/engine.log"
  if ! "$engine" "$@" > "$log"; then cat "$log" >&2; exit 1; fi
  record "$name-copy" "$(awk '/^copyPhaseSeconds:/ { print $2 }' "$log")"
  record "$name-verify" "$(awk '/^verifyPhaseSeconds:/ { print $2 }' "$log")"
  record "$name-total" "$(awk '/^totalSeconds:/ { print $2 }' "$log")"
}

# Times a shell command run on a dropped page cache.
timed() {
  local name=$1 command=$2
  drop_caches
  local start end
  start=$(now)
  bash -c "$command" > /dev/null
  end=$(now)
  record "$name" "$(elapsed "$start" "$end")"
}

files_of() { echo "find '$1' -type f -print0 | sort -z | xargs -0"; }

for round in $(seq 1 "$rounds"); do
  echo "round $round/$rounds" >&2
  modes="none sha256"
  if [ "$full" = 1 ]; then modes="none md5 sha256"; fi
  for mode in $modes; do
    engine_run "big-$mode" --source "$scratch/big" --dest "$out/d1" --checksum "$mode"
  done
  # The destination as the sha256 run left it, read raw from the medium.
  timed raw-read "$(files_of "$out/d1") cat"
  # The same files hashed from memory by one openssl per file on every core: where hashing is the bound,
  # verification cannot read faster than this, whatever the medium does.
  in_memory="find '$out/d1' -type f -print0 | xargs -0 -P $(nproc) -n 1"
  bash -c "$(files_of "$out/d1") cat" > /dev/null
  record hash-memory "$(start=$(now); bash -c "$in_memory openssl dgst -sha256" > /dev/null; elapsed "$start" "$(now)")"
  if [ "$has_sha_ni" = yes ]; then
    record hash-memory-nosha "$(start=$(now); bash -c "$in_memory env 'OPENSSL_ia32cap=:~0x20000000' openssl dgst -sha256" > /dev/null; elapsed "$start" "$(now)")"
  fi

  fresh_out; drop_caches
  "${measure_rss[@]}" "$engine" --source "$scratch/big" --dest "$out/d1" \
    --backup "$backup_out" --checksum sha256 > "$scratch/engine.log" || { cat "$scratch/engine.log" >&2; exit 1; }
  record big-backup-total "$(awk '/^totalSeconds:/ { print $2 }' "$scratch/engine.log")"
  [ -s "$scratch/rss" ] && record backup-rss-kib "$(tail -n 1 "$scratch/rss")"

  if [ "$has_sha_ni" = yes ]; then
    fresh_out; drop_caches
    "${without_sha[@]}" "$engine" --source "$scratch/big" --dest "$out/d1" --checksum sha256 > "$scratch/engine.log" ||
      { cat "$scratch/engine.log" >&2; exit 1; }
    record big-sha256-nosha-verify "$(awk '/^verifyPhaseSeconds:/ { print $2 }' "$scratch/engine.log")"
  fi

  if [ "$full" = 1 ]; then
    engine_run small-sha256 --source "$scratch/small" --dest "$out/d1" --checksum sha256
  fi

  for count in $many_counts; do
    engine_run "many$count-none" --source "$scratch/many$count" --dest "$out/d1" --checksum none
    engine_run "many$count-sha256" --source "$scratch/many$count" --dest "$out/d1" --checksum sha256
    fresh_out
    timed "cp-many$count" "cp -r '$scratch/many$count' '$out/cp' && sync"
    fresh_out
    timed "cp-sha256sum-many$count" "cp -r '$scratch/many$count' '$out/cp' && sync && echo 3 > /proc/sys/vm/drop_caches && $(files_of "$out/cp") sha256sum"
  done

  fresh_out
  timed cp-big "cp -r '$scratch/big' '$out/cp' && sync"
  fresh_out
  timed cp-sha256sum-big "cp -r '$scratch/big' '$out/cp' && sync && $(files_of "$scratch/big") sha256sum && $(files_of "$out/cp") sha256sum"
  if [ "$full" = 1 ]; then
    fresh_out
    timed cp-small "cp -r '$scratch/small' '$out/cp' && sync"
    fresh_out
    timed rsync-big "rsync -a '$scratch/big/' '$out/rsync/' && sync"
    timed sha256sum-big "$(files_of "$scratch/big") sha256sum"
    timed md5sum-big "$(files_of "$scratch/big") md5sum"
    timed openssl-sha256-big "$(files_of "$scratch/big") openssl dgst -sha256"
    timed openssl-md5-big "$(files_of "$scratch/big") openssl dgst -md5"
  fi
done
fresh_out
echo "load average at end: $(cut -d ' ' -f 1-3 /proc/loadavg)"

# System calls per file: every call of the whole process (all threads) over the files of the tree.
calls_per_file() {
  local files=$1; shift
  fresh_out
  strace -c -f -o "$scratch/strace" "$@" > /dev/null || return 1
  awk -v n="$files" '$NF == "total" { printf "%.1f", $(NF - 2) / n }' "$scratch/strace"
}
declare -A calls
if command -v strace > /dev/null && [ -n "$many_counts" ]; then
  count=${many_counts%% *}
  calls[engine-none]=$(calls_per_file "$count" "$engine" --source "$scratch/many$count" --dest "$out/d1" --checksum none)
  calls[engine-sha256]=$(calls_per_file "$count" "$engine" --source "$scratch/many$count" --dest "$out/d1" --checksum sha256)
  calls[cp-r]=$(calls_per_file "$count" cp -r "$scratch/many$count" "$out/cp")
fi

echo
echo "medians (seconds):"
many_keys=()
for count in $many_counts; do
  many_keys+=("many$count-none-total" "many$count-sha256-total" "many$count-sha256-verify" "cp-many$count"
    "cp-sha256sum-many$count")
done
for key in big-none-copy big-none-total big-md5-copy big-md5-total big-sha256-copy big-sha256-verify \
  big-sha256-nosha-verify big-sha256-total big-backup-total small-sha256-copy small-sha256-total "${many_keys[@]}" \
  cp-big cp-small rsync-big cp-sha256sum-big raw-read hash-memory hash-memory-nosha sha256sum-big md5sum-big openssl-sha256-big openssl-md5-big; do
  printf "  %-22s %s   (samples: %s)\n" "$key" "$(median "$key")" "$(samples_of "$key")"
done
echo
echo "ratio sha256-copy-verify/cp+sha256sum: $(ratio "$(median big-sha256-total)" "$(median cp-sha256sum-big)")"
echo "ratio sha256-copy/cp: $(ratio "$(median big-sha256-copy)" "$(median cp-big)")"
echo "ratio md5-copy/cp: $(ratio "$(median big-md5-copy)" "$(median cp-big)")"
echo "ratio none-copy/cp: $(ratio "$(median big-none-copy)" "$(median cp-big)")"
echo "ratio small-sha256-copy/cp: $(ratio "$(median small-sha256-copy)" "$(median cp-small)")"
echo "ratio backup/single: $(ratio "$(median big-backup-total)" "$(median big-sha256-total)")"
# A rate ratio: the same bytes, so raw seconds over verification seconds.
echo "ratio verify-read/raw-read: $(ratio "$(median raw-read)" "$(median big-sha256-verify)")"
echo "  ceiling where hashing is the bound (raw read / every core hashing the files from memory): $(ratio "$(median raw-read)" "$(median hash-memory)")"
if [ "$has_sha_ni" = yes ]; then
  echo "ratio verify-read/raw-read without SHA extensions: $(ratio "$(median raw-read)" "$(median big-sha256-nosha-verify)")"
  echo "  ceiling without them: $(ratio "$(median raw-read)" "$(median hash-memory-nosha)")"
fi
for count in $many_counts; do
  echo "ratio many$count plain/cp+sync: $(ratio "$(median "many$count-none-total")" "$(median "cp-many$count")")"
  echo "ratio many$count sha256+verify/cp+sync+sha256sum: $(ratio "$(median "many$count-sha256-total")" "$(median "cp-sha256sum-many$count")")"
done
echo "ratio none-copy/rsync: $(ratio "$(median big-none-copy)" "$(median rsync-big)")"
for key in engine-none engine-sha256 cp-r; do
  [ -n "${calls[$key]:-}" ] && echo "system calls per file, ${many_counts%% *} files, $key: ${calls[$key]}"
done
echo "peak RSS with backup: $(awk -v k="$(median backup-rss-kib)" 'BEGIN { if (k == "nan") print "nan"; else printf "%.1f MiB", k / 1024 }')"
