#!/usr/bin/env bash
# Prints the hex text of a 38 kHz NEC-style code (leader, 8-bit address, its
# complement, 8-bit command, its complement, stop burst) for the example
# library:  nec-hex.sh ADDRESS COMMAND   (decimal or 0x numbers)
set -euo pipefail
addr=$(( $1 & 0xFF )); cmd=$(( $2 & 0xFF ))
words=(0156 00AB)                         # 9 ms on, 4.5 ms off
for byte in $addr $(( ~addr & 0xFF )) $cmd $(( ~cmd & 0xFF )); do
  for bit in 0 1 2 3 4 5 6 7; do          # least significant bit first
    if (( (byte >> bit) & 1 )); then words+=(0015 0040); else words+=(0015 0015); fi
  done
done
words+=(0015 0622)                         # stop burst and the gap to the next frame
pairs=$(( ${#words[@]} / 2 ))
printf '0000 006D 0000 %04X' "$pairs"
printf ' %s' "${words[@]}"
printf '\n'
