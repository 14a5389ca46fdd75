#!/usr/bin/env bash
# The main job: installs what is missing, builds the suite and runs the demo on
# the bundled example data, with simulated devices until real ones are attached.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" release
bin="$here/build/release/tools"
out="${DEMO_DIR:-$(mktemp -d -t korvane-demo.XXXXXX)}"
mkdir -p "$out"
echo "== demo output in $out"

echo "== a new controller program, written as a device stream"
"$bin/mzatool/mzatool" stream new MZA1 -o "$out/mza1.stream"
"$bin/mzatool/mzatool" stream dump "$out/mza1.stream" | head -n 40
echo "   ... ($("$bin/mzatool/mzatool" stream dump "$out/mza1.stream" | wc -l) chunks in all)"
