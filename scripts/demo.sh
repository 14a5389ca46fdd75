#!/usr/bin/env bash
# The main job: installs what is missing, builds the suite and runs the demo on
# the bundled example data (examples/): a command library made from
# examples/library.tsv, a system with a controller and a keypad whose macros
# come from examples/macros/*.txt, compiled into the controller's image, which
# is then read back; then the simulated units (korvane-sim) take the design,
# show "Up To Date", give it back, and load new firmware. Simulated devices
# stand in until real ones are attached.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${KV_BUILD_DIR:-}"
if [ -z "$build" ]; then
  "$here/scripts/install-deps.sh"
  "$here/scripts/build.sh" release
  build="$here/build/release"
fi
mzatool="$build/tools/mzatool/mzatool"
cmltool="$build/tools/cmltool/cmltool"
ex="$here/examples"
out="${DEMO_DIR:-$(mktemp -d -t korvane-demo.XXXXXX)}"
mkdir -p "$out"
# Keep the demo's settings and shared objects away from the user's own.
export KORVANE_REGISTRY="$out/registry"
export KORVANE_SHM_PREFIX="korvane-demo.$$."
export KORVANE_RUNTIME_DIR="$out/run"
step() { printf '\n== %s\n' "$*"; }
step "demo output in $out"

step "command library from examples/library.tsv"
lib="$out/demo.cml"
"$cmltool" create "$lib" --force
grep -v '^#' "$ex/library.tsv" | while IFS=$'\t' read -r mfr type model fn addr cmd; do
  [ -n "$mfr" ] || continue
  "$cmltool" put "$lib" "$mfr" "$type" "$model" "$fn" $("$ex/nec-hex.sh" "$addr" "$cmd")
done
"$cmltool" list "$lib"
"$cmltool" show "$lib" Brevik TV BT-42 | cut -c1-100
"$cmltool" decode "$lib" Aldane DVD DV-100 POWER
"$cmltool" check "$lib"

step "a library held open by another program is not written"
"$cmltool" hold "$lib" > "$out/hold.log" 2>&1 &
holder=$!
for _ in $(seq 50); do grep -q holding "$out/hold.log" 2>/dev/null && break; sleep 0.1; done
if "$cmltool" put "$lib" Aldane DVD DV-100 EJECT $("$ex/nec-hex.sh" 0x20 0x07); then
  echo "   the library was written while held" >&2; kill -INT $holder; exit 1
fi
kill -INT $holder; wait $holder || true
"$cmltool" put "$lib" Aldane DVD DV-100 EJECT $("$ex/nec-hex.sh" 0x20 0x07)
echo "   written once the other program let go"

step "settings shared by both programs"
"$mzatool" settings set "common/Comm/Last Port" dword:2
echo "   common/Comm/Last Port = $("$cmltool" settings get "common/Comm/Last Port")"

step "system file with a controller and a keypad"
sys="$out/house.mza"
"$mzatool" new "$sys" --force
ctl=$("$mzatool" add "$sys" --type MZA1 --name "Main Controller")
kp=$("$mzatool" add "$sys" --type K2210 --name "Kitchen Keypad")
"$mzatool" jobinfo "$sys" --set "Company Name=Demo Installations" --set "Job Number=2026-001" --set "Installer=A. Fitter" >/dev/null
"$mzatool" list "$sys" | head -n 3

step "macros from examples/macros"
set_macro() {  # GROUP BUTTON FILE
  "$mzatool" macro set "$sys" "$ctl" "$1" "$2" --library "$lib" < "$ex/macros/$3"
  echo "   $3 -> $1 $2"
}
set_macro press 1 watch-dvd.txt
set_macro hold 2 volume-up.txt
set_macro press 3 mute-or-tuner.txt
set_macro double 470 all-off.txt
set_macro extra 2:5 party.txt
"$mzatool" macro show "$sys" "$ctl" press 1
"$mzatool" macro get "$sys" "$ctl" double 470

step "compiled code of zone 1, key 3"
"$mzatool" compile "$sys" "$ctl" press 3 --listing text

step "device image: memory use, digest, transfer set"
"$mzatool" usage "$sys" "$ctl"
"$mzatool" digest "$sys" "$ctl"
"$mzatool" build "$sys" "$ctl" -o "$out/image"
ls -l "$out/image"

step "reading the design back from the transfer set"
"$mzatool" unpack "$out/image" -o "$out/readback.stream"
"$mzatool" export-stream "$sys" "$ctl" -o "$out/original.stream"
if cmp -s "$out/original.stream" "$out/readback.stream"; then
  echo "   the design read back is byte-identical to the one sent"
else
  echo "   the design read back differs from the one sent" >&2
  exit 1
fi
step "simulated units: a controller and a keypad on USB, a serial family device on a pseudo-terminal"
"$build/sim/korvane-sim" --hid-socket "$out/hid.sock" --state "$out/units" --serial --serial-link "$out/ttyKV0" \
  > "$out/sim.out" 2> "$out/sim.err" &
sim=$!
trap 'kill $sim 2>/dev/null || true; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q '^ready' "$out/sim.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$out/sim.out" || { echo "   the simulator did not start: $(cat "$out/sim.err")" >&2; exit 1; }
export KORVANE_HID_SOCKET="$out/hid.sock"
"$mzatool" usb list

step "the general data block to the controller over USB and back"
"$mzatool" usb write 0x80 "$out/image/gdata.bin"
"$mzatool" usb read 0x80 287 -o "$out/gdata-back.bin"
same() {  # A B WHAT
  if cmp -s "$1" "$2"; then echo "   $3 byte-identical"; else echo "   $3 differs" >&2; exit 1; fi
}
same "$out/image/gdata.bin" "$out/gdata-back.bin" "read back"

step "sending the controller's program to the unit"
"$mzatool" send "$sys" "$ctl"
for b in 0 1 2 3 4 5; do
  if [ -s "$out/image/bank$b.bin" ]; then same "$out/image/bank$b.bin" "$out/units/100B/region-0$b.bin" "unit's bank $b and built bank $b:"; fi
done
same "$out/image/gdata.bin" "$out/units/100B/region-80.bin" "unit's general data and built general data:"
"$mzatool" status "$sys"

step "one macro changed: the controller needs updating"
"$mzatool" macro set "$sys" "$ctl" press 1 --library "$lib" < "$ex/macros/volume-up.txt"
"$mzatool" status "$sys"

step "receiving the program back from the unit into the system"
back=$("$mzatool" receive "$sys" --name "Controller as received")
echo "   received into slot $back"
"$mzatool" export-stream "$sys" "$back" -o "$out/received.stream"
same "$out/original.stream" "$out/received.stream" "the design received and the design sent:"

step "firmware: version, a packed update, version again"
"$mzatool" firmware version
# A simulated firmware image begins with its version: major, then minor.
{ printf '\002\007'; head -c 4000 /dev/zero | tr '\0' '\125'; } > "$out/firmware-bank0.bin"
"$mzatool" firmware pack -o "$out/update.kfw" --product 19 --min-version 0.10 "$out/firmware-bank0.bin"
"$mzatool" firmware update "$out/update.kfw" --yes
"$mzatool" firmware version

step "the serial device on COM2"
"$mzatool" settings set "common/Comm/COM2 Device" "string:$out/ttyKV0"
for n in 1 3 4; do "$mzatool" settings set "common/Comm/COM$n Device" "string:$out/no-such-port$n"; done
"$mzatool" port probe
"$mzatool" port identify --port 2
"$mzatool" port send 15 0 "$out/image/bank0.bin" --port 2
"$mzatool" port receive 3 --port 2 -o "$out/bank0-serial.bin"
same "$out/image/bank0.bin" "$out/bank0-serial.bin" "bank 0 sent to the device and received back:"

step "the house in the system designer"
"$mzatool" label set "$sys" "$ctl" press 1 "Vol +"
"$mzatool" label set "$sys" "$kp" press 1 "Radio"
QT_QPA_PLATFORM=offscreen "$build/controlmanager/ui/app/mzaman" --screenshot "$out/designer.png" "$sys" "$ctl" "$kp" \
  2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
echo "   the designer's main window with the controller and the keypad: $out/designer.png"

step "the command library in the library editor, and its remotes as lircd.conf and Pronto hex"
QT_QPA_PLATFORM=offscreen "$build/libmanager/app/codewell" --no-splash --screenshot "$out/library.png" "$lib" \
  Aldane DVD DV-100 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
echo "   the library editor with the demo library, its DVD player's POWER code as a waveform: $out/library.png"
"$cmltool" export "$lib" --format lircd -o "$out/demo.lircd.conf"
"$cmltool" export "$lib" --format pronto --remote Aldane DVD DV-100 -o "$out/dv-100.txt"
"$cmltool" create "$out/from-lircd.cml" --force
"$cmltool" import "$out/from-lircd.cml" --format lircd "$out/demo.lircd.conf"
"$cmltool" decode "$out/from-lircd.cml" Aldane DVD DV-100 POWER

step "the Internet command library: a stand-in server on the loopback, its index, an import and a submission"
srv="$out/irlib"
mkdir -p "$srv/libs/aldane"
"$cmltool" copy "$lib" "$srv/libs/aldane/dv100.cml" --remote Aldane DVD DV-100 --force
printf '{\\rtf1\\ansi {\\b Welcome} to the command library.\\par New remotes every week.\\par}\n' > "$srv/motd.rtf"
grep '^Aldane#DVD#DV-100#' "$ex/internet/index.txt" > "$srv/index.txt"
"$build/sim/korvane-sim" library-server --root "$srv" > "$out/library-server.out" 2>&1 &
server=$!
for _ in $(seq 100); do grep -q '^ready' "$out/library-server.out" && break; sleep 0.1; done
port=$(sed -n 's/^library-server //p' "$out/library-server.out")
config="http://127.0.0.1:$port/library.ini"
"$cmltool" internet index --config-url "$config"
"$cmltool" create "$out/from-internet.cml" --force
"$cmltool" internet import Aldane DVD DV-100 --into "$out/from-internet.cml" --config-url "$config"
"$cmltool" decode "$out/from-internet.cml" Aldane DVD DV-100 POWER
"$cmltool" internet submit "$lib" --remote Brevik TV BT-42 --description "BT-42|RC-B4|Learned in the demo" \
  --config-url "$config"
echo "   submissions stored by the server: $(ls "$srv/submissions" | wc -l)"
kill "$server"; wait "$server" 2>/dev/null || true

echo
echo "Keypad in slot $kp; everything is in $out"
