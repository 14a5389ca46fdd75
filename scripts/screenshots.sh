#!/usr/bin/env bash
# Renders the pictures of the designer in docs/ from a small example house
# (a controller and two keypads with the texts an installer would put on
# their keys), the macro editor with a nested macro, and the library editor
# with the demo library, on the offscreen platform.
#   scripts/screenshots.sh [BUILD_DIR]      (default build/release)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/release}"
mzatool="$build/tools/mzatool/mzatool"
mzaman="$build/controlmanager/ui/app/mzaman"
cmltool="$build/tools/cmltool/cmltool"
codewell="$build/libmanager/app/codewell"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export KORVANE_REGISTRY="$work/registry" QT_QPA_PLATFORM=offscreen

sys="$work/house.mza"
"$mzatool" new "$sys" >/dev/null
"$mzatool" add "$sys" --type MZA1 --name "Main Controller" >/dev/null
"$mzatool" add "$sys" --type K2210 --name "Kitchen Keypad" >/dev/null
"$mzatool" add "$sys" --type K2210 --name "Master Bedroom" >/dev/null

label() { "$mzatool" label set "$sys" "$1" press "$2" "$3" >/dev/null; }
# Both faces have four blocks of 17 key positions (a 4 x 4 grid and a bar)
# and eight round keys below; the controller lacks the 13th position of each
# block.
controller=("Power" "Vol +" "Vol -" "Mute" "CD" "Tuner" "DVD" "Aux" "Prev" "Play" "Next" "Stop" ""
            "Pause" "Page" "Party" "All Off")
keypad=("On" "Off" "Vol +" "Vol -" "Radio" "CD" "TV" "Sat" "Prev" "Play" "Next" "Stop" "Shuffle"
        "Pause" "Page" "Party" "Whole House Off")
rooms=("Den" "Spa" "Pool" "Loft" "Bath" "Hall" "Yard" "Gym")
for block in 0 1 2 3; do
  for i in "${!controller[@]}"; do
    [ -n "${controller[$i]}" ] && label 0 $((block * 17 + i + 1)) "${controller[$i]}"
    label 1 $((block * 17 + i + 1)) "${keypad[$i]}"
  done
done
for i in "${!rooms[@]}"; do
  label 0 $((69 + i)) "${rooms[$i]}"
  label 1 $((69 + i)) "${rooms[$i]}"
done

"$mzaman" --screenshot "$here/docs/mzaman-controller-keypad.png" --size 1600x900 "$sys" 0 1
"$mzaman" --screenshot "$here/docs/mzaman-controller.png" "$sys" 0
"$mzaman" --screenshot "$here/docs/mzaman-keypad.png" "$sys" 1
"$build/controlmanager/ui/macroeditor/widgets/macroeditor_shot" "$here/docs/macro-editor.png"

# The library editor on the demo library (the remotes of examples/library.tsv
# with their NEC codes, as scripts/demo.sh makes it).
lib="$work/demo.cml"
"$cmltool" create "$lib" --force >/dev/null
while IFS=$'\t' read -r mfr type model fn addr cmd; do
  case "$mfr" in ''|'#'*) continue ;; esac
  "$cmltool" put "$lib" "$mfr" "$type" "$model" "$fn" $("$here/examples/nec-hex.sh" "$addr" "$cmd") >/dev/null
done < "$here/examples/library.tsv"
"$codewell" --no-splash --screenshot "$here/docs/codewell-library.png" --size 1280x800 "$lib" Aldane DVD DV-100
"$build/libmanager/views/waveform_shot" "$work/waveform.png" --copy "$here/docs/codewell-waveform-copy.png" >/dev/null
"$build/libmanager/views/internet_browser_shot" "$here/docs/codewell-internet-browser.png" \
  "$here/examples/internet/index.txt" Cantor Satellite "Orbit 3"

# The Capture page aligning with the simulated USB capture unit, which sees
# a 38 kHz carrier.
"$build/sim/korvane-sim" --hid-socket "$work/hid.sock" --capture-unit --no-controller --no-keypad \
  --carrier-khz 38 > "$work/sim.out" 2> "$work/sim.err" &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$work/sim.out" || { echo "the simulator did not start: $(cat "$work/sim.err")" >&2; exit 1; }
KORVANE_HID_SOCKET="$work/hid.sock" "$codewell" --no-splash --screenshot "$here/docs/codewell-capture-align.png" \
  --capture --size 1280x800 "$lib" Aldane DVD DV-100
echo "pictures written to $here/docs"
