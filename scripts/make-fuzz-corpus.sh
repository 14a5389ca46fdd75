#!/usr/bin/env bash
# Regenerates the checked-in seed corpora of the fuzz targets from files the
# built tools write (libraries, system files, device streams, transfer sets,
# settings files, macro texts, hex texts), plus a few inputs whose layout is
# the fuzz target's own (written here byte by byte).
#
#   scripts/make-fuzz-corpus.sh [BUILD_DIR]     (default build/asan)
#
# Each corpus is replaced, except the inputs named crash-* that fuzzing found
# (kept so that the fault they showed stays fixed); commit the result.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/asan}"
mza="$build/tools/mzatool/mzatool"
cml="$build/tools/cmltool/cmltool"
for t in "$mza" "$cml"; do
  [[ -x "$t" ]] || { echo "missing $t: build first (scripts/build.sh asan)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The tools' shared state (settings, process registry) stays in the work dir.
export KORVANE_REGISTRY="$work/registry" KORVANE_RUNTIME_DIR="$work/run" KORVANE_SHM_PREFIX="kvcorpus.$$."
mkdir -p "$work/run"

corpus() {  # corpus MODULE_DIR TARGET -> the corpus directory, emptied of seeds
  local d="$here/$1/fuzz/corpus/$2"
  mkdir -p "$d"
  find "$d" -maxdepth 1 -type f ! -name 'crash-*' -delete
  echo "$d"
}
# prefix FILE BYTES OUT: OUT = the mode bytes (printf escapes) then FILE
prefix() { { printf "$2"; cat "$1"; } > "$3"; }

nec="0000 006D 0022 0000 0156 00AB"
for k in $(seq 32); do
  if (( k % 3 )); then nec+=" 0015 0040"; else nec+=" 0015 0015"; fi
done
nec+=" 0015 05F7"
rc5="0000 0073 0000 0009 0040 0040 0040 0040 0080 0040 0040 0080 0040 0040 0040 0040 0080 0040 0040 0040 0040 0CC8"

# --- command libraries -------------------------------------------------------
"$cml" create "$work/empty.cml"
"$cml" create "$work/remotes.cml"
"$cml" put "$work/remotes.cml" Acme TV X1 Power $nec
"$cml" put "$work/remotes.cml" Acme TV X1 Mute $rc5
"$cml" new-remote "$work/remotes.cml" Acme DVD D2 --admin
"$cml" put "$work/remotes.cml" "Bolt" Amp A-7 Input $rc5
"$cml" delete-function "$work/remotes.cml" Acme TV X1 Mute || true
"$cml" create "$work/protected.cml" --protected --kind 8
"$cml" put "$work/protected.cml" Acme TV X1 Power $nec --admin
d="$(corpus irstore irstore_open_fuzzer)"
cp "$work/empty.cml" "$work/remotes.cml" "$work/protected.cml" "$d/"

# --- system files (compound files) and what is built from them ---------------
sys="$work/house.mza"
"$mza" new "$sys"
"$mza" add "$sys" --type MZA1 --name Lounge > /dev/null
"$mza" add "$sys" --type K2210 --name Kitchen > /dev/null
"$mza" jobinfo "$sys" --set "Installer=Hall & Co" --yes > /dev/null || true
printf 'if 10 zone=2\n  rs232 "PWR ON\\r" baud=19200 format=7E2\nelse\n  internal 7 2 zone=party\nend\nrepeat 3\n  delay 1.5\nend\ndirect 01 02 03 04 05 06 FF\n' \
  | "$mza" macro set "$sys" 0 press 5 --yes
printf 'delay 0.1\n' | "$mza" macro set "$sys" 0 extra 6:199 --yes
"$mza" new "$work/empty.mza"
d="$(corpus platform platform_compound_fuzzer)"
cp "$sys" "$work/empty.mza" "$d/"

d="$(corpus controlmanager/model fuzz_macrotext)"
"$mza" macro get "$sys" 0 press 5 > "$d/press5.txt"
"$mza" macro get "$sys" 0 extra 6:199 > "$d/extra.txt"

d="$(corpus controlmanager/model fuzz_device_stream)"
"$mza" export-stream "$sys" 0 -o "$work/mza1.stream"
"$mza" stream new K2210 -o "$work/k2210.stream"
prefix "$work/mza1.stream" '\000' "$d/mza1-normal"
prefix "$work/mza1.stream" '\001' "$d/mza1-groups"
prefix "$work/k2210.stream" '\002' "$d/k2210-normal"

d="$(corpus controlmanager/compiler fuzz_transfer_set)"
"$mza" build "$sys" 0 -o "$work/image" > /dev/null
# Mode 1: the general data block, then banks 0 to 5.
{ printf '\001'; cat "$work/image/gdata.bin" "$work/image"/bank{0,1,2,3,4,5}.bin; } > "$d/transfer-set"

# --- texts --------------------------------------------------------------------
d="$(corpus ircode ircode_hextext_fuzzer)"
"$cml" show "$work/remotes.cml" Acme TV X1 --json | sed -n 's/.*"hex": "\([^"]*\)".*/\1/p' > "$d/nec.txt"
echo "$rc5" > "$d/rc5.txt"
printf '0000 006D 0001 0001 0x0156 00ab\t0015\n0040\n' > "$d/mixed.txt"
printf '0000 0114 0000 0001 0001 FFFF\n' > "$d/slow.txt"

d="$(corpus desktop settings_parse_fuzzer)"
"$cml" settings set "common/Comm/Last Port" dword:2
"$mza" settings set "program/Command Library/Directory" 'string:C:\Libraries\Caf\xc3\xa9 "A"'
"$mza" settings set "program/Dialog Box Sizes/Zone Setup" dword:0x00c80190
cp "$KORVANE_REGISTRY" "$d/registry"

d="$(corpus controlmanager/model fuzz_rs232)"
printf '\000PWR ON\\r\\x1b[2J\\\\' > "$d/escaped"
printf '\001 50 57 52 0D FF' > "$d/hex"
printf '\003 080 087 013' > "$d/decimal"

# --- the targets' own layouts ---------------------------------------------------
# capture_learn_fuzzer: byte 0 picks the carrier period (1: 2500 ns, 3: 26315
# ns), byte 1 the learn settings, then a raw capture: 3-byte little-endian
# durations, the end marker FF FF FF and the flags byte.
d="$(corpus capture capture_learn_fuzzer)"
le24() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))\\$(printf %03o $((($1 >> 16) & 255)))"; }
{
  printf '\003\017'
  for rep in 1 2; do
    le24 9000; le24 4500
    for k in $(seq 32); do le24 560; if (( k % 3 )); then le24 1690; else le24 560; fi; done
    le24 560; le24 40000
  done
  printf '\377\377\377\000'
} > "$d/nec"
{ printf '\001\000'; for k in $(seq 12); do le24 889; le24 1778; done; printf '\377\377\377\014'; } > "$d/rc5-like"

# ircode_decoders_fuzzer: the category count less one, 16-bit durations in
# microseconds, then the sequence as 0-based category indices.
d="$(corpus ircode ircode_decoders_fuzzer)"
le16() { printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $((($1 >> 8) & 255)))"; }
{
  printf '\003'; le16 9000; le16 4500; le16 560; le16 1690
  printf '\000\001'; for k in $(seq 32); do if (( k % 3 )); then printf '\002\003'; else printf '\002\002'; fi; done
} > "$d/nec"

# ircode_record_fuzzer: remote record buffers (little-endian): size, function
# count, three 21-byte names, then 40-byte function headers with their code.
d="$(corpus ircode ircode_record_fuzzer)"
name21() { printf '%s' "$1"; head -c $((21 - ${#1})) /dev/zero; }
{
  le16 107; le16 1; name21 Acme; name21 TV; name21 X1
  printf '\000\002\000'; le16 0; le16 0; printf '\000'; le16 0; le16 0; printf '\000\000\000\000\000\000\000'; name21 Power
} > "$d/placeholder"
{
  le16 $((67 + 40 + 10)); le16 1; name21 Acme; name21 TV; name21 X1
  # timed code: 2 categories (3 bytes each), repeat start 2, repeat length 2
  printf '\001\002\000'; le16 10; le16 26315; printf '\002'; le16 2; le16 2; printf '\001\000\041\000\000\000\001'
  name21 Power
  le24 560; le24 1690; printf '\001\002\001\002'
} > "$d/timed"

echo "corpora written under $here/*/fuzz/corpus"
