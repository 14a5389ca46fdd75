#!/usr/bin/env bash
# Checks the suite's Debian package the way a user's machine would take it:
#   scripts/check-package.sh [FILE.deb]     (default: builds it with package.sh)
#
# 1. the package's contents: every program, library, entry, type, icon, man
#    page, metainfo file and the udev rule in its place;
# 2. lintian (errors fail the check; the rest is listed);
# 3. a clean Debian 12 system made with debootstrap: `apt-get install ./FILE`,
#    then `mzatool --version`, the programs' libraries all found,
#    desktop-file-validate on both entries, appstreamcli on the metainfo,
#    `xdg-mime query default` naming the programs for .mza and .cml in a fresh
#    home, the capture component created through the machine's registration,
#    the udev rule read without complaint, and removal and purge leaving
#    nothing behind.
#
# Needs root (debootstrap, chroot, mounts) and a Debian mirror; takes minutes,
# so it is not part of the test command. CHROOT_DIR names the folder of the
# clean system (default: a new one under /var/tmp); it is removed at the end
# unless KEEP_CHROOT=1, and an existing one is reused. MIRROR picks the mirror.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
mirror="${MIRROR:-http://deb.debian.org/debian}"

if [ "$(id -u)" -ne 0 ]; then
  echo "check-package.sh needs root (debootstrap and chroot)" >&2
  exit 2
fi

deb="${1:-}"
if [ -z "$deb" ]; then
  deb="$("$here/scripts/package.sh" | tail -n 1)"
fi
deb="$(readlink -f "$deb")"
[ -f "$deb" ] || { echo "no package: $deb" >&2; exit 2; }

need=()
for tool in lintian debootstrap; do
  command -v "$tool" >/dev/null || need+=("$tool")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
step() { printf '\n== %s\n' "$*"; }

step "dpkg-deb --info"
dpkg-deb --info "$deb"

step "dpkg-deb --contents"
contents="$(dpkg-deb --contents "$deb")"
echo "$contents"
libdir="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/korvane-suite"
expected=(
  usr/bin/mzaman usr/bin/codewell usr/bin/mzatool usr/bin/cmltool usr/bin/korvane-sim
  "$libdir/libirstore.so" "$libdir/libcapturon.so" "$libdir/libpwhook.so"
  usr/share/applications/mzaman.desktop usr/share/applications/codewell.desktop
  usr/share/mime/packages/mzaman.xml usr/share/mime/packages/codewell.xml
  usr/share/icons/hicolor/scalable/apps/mzaman.svg usr/share/icons/hicolor/scalable/apps/codewell.svg
  usr/share/icons/hicolor/48x48/apps/mzaman.png usr/share/icons/hicolor/256x256/apps/codewell.png
  usr/share/icons/hicolor/16x16/mimetypes/application-x-korvane-mza.png
  usr/share/icons/hicolor/scalable/mimetypes/application-x-korvane-cml.svg
  usr/share/metainfo/org.korvane.mzaman.metainfo.xml usr/share/metainfo/org.korvane.codewell.metainfo.xml
  usr/share/man/man1/mzatool.1.gz usr/share/man/man1/cmltool.1.gz usr/share/man/man1/korvane-sim.1.gz
  usr/share/man/man1/mzaman.1.gz usr/share/man/man1/codewell.1.gz
  usr/lib/udev/rules.d/70-korvane.rules
  usr/share/doc/korvane-suite/copyright usr/share/doc/korvane-suite/changelog.Debian.gz
)
for f in "${expected[@]}"; do
  grep -qE " \./$f( |$)" <<<"$contents" || fail "missing from the package: /$f"
done

step "lintian"
lintian --info --display-info --fail-on error "$deb" || fail "lintian reports errors"

step "a clean Debian 12 system"
root="${CHROOT_DIR:-}"
if [ -z "$root" ]; then
  root="$(mktemp -d /var/tmp/korvane-chroot.XXXXXX)"
fi
mounts=()
cleanup() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  if [ "${KEEP_CHROOT:-0}" != 1 ]; then rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT
if [ ! -f "$root/etc/debian_version" ]; then
  debootstrap --variant=minbase bookworm "$root" "$mirror"
fi
for m in proc sys dev dev/pts; do
  mkdir -p "$root/$m"
  mount --bind "/$m" "$root/$m"
  mounts+=("$root/$m")
done
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

# The checking tools first, so that their triggers see the package arrive
# as they would on a desktop.
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  desktop-file-utils shared-mime-info libfile-mimeinfo-perl xdg-utils appstream udev file >/dev/null
step "apt-get install ./$(basename "$deb")"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "./tmp/$(basename "$deb")" ||
  { fail "apt-get install"; exit 1; }

step "mzatool --version"
in_root mzatool --version || fail "mzatool --version"
in_root cmltool --version || fail "cmltool --version"

step "libraries of the installed programs"
for f in /usr/bin/mzaman /usr/bin/codewell /usr/bin/mzatool /usr/bin/cmltool /usr/bin/korvane-sim \
         "/$libdir/libcapturon.so" "/$libdir/libpwhook.so" "/$libdir/libirstore.so"; do
  out="$(in_root ldd "$f")"
  echo "$f:"; grep -E 'korvane|not found' <<<"$out" || true
  grep -q 'not found' <<<"$out" && fail "$f: a library is not found"
done
command -v readelf >/dev/null && readelf -d "$root/usr/bin/codewell" | grep -E 'RUNPATH|RPATH' || true

step "desktop-file-validate"
in_root desktop-file-validate /usr/share/applications/mzaman.desktop /usr/share/applications/codewell.desktop &&
  echo "both entries valid" || fail "desktop-file-validate"

step "appstreamcli validate"
in_root appstreamcli validate --no-net /usr/share/metainfo/org.korvane.mzaman.metainfo.xml \
  /usr/share/metainfo/org.korvane.codewell.metainfo.xml || fail "appstreamcli validate"

step "xdg-mime in a fresh home"
in_root rm -rf /tmp/testhome
in_root mkdir -p /tmp/testhome
home=(env HOME=/tmp/testhome XDG_CONFIG_HOME=/tmp/testhome/.config XDG_DATA_HOME=/tmp/testhome/.local/share)
for pair in "mza:application/x-korvane-mza:mzaman.desktop" "cml:application/x-korvane-cml:codewell.desktop"; do
  IFS=: read -r ext type want <<<"$pair"
  got="$(in_root "${home[@]}" xdg-mime query default "$type")"
  echo "xdg-mime query default $type -> $got"
  [ "$got" = "$want" ] || fail "$type opens with '$got', not $want"
done
# A file of each kind, made by the tools, is recognised by its name and its
# signature.
in_root "${home[@]}" sh -c 'cd /tmp/testhome && mzatool new house.mza >/dev/null && cmltool create codes.cml >/dev/null'
for f in house.mza codes.cml; do
  echo "$f: $(in_root "${home[@]}" xdg-mime query filetype "/tmp/testhome/$f")"
done
[ "$(in_root "${home[@]}" xdg-mime query filetype /tmp/testhome/house.mza)" = application/x-korvane-mza ] ||
  fail "house.mza is not recognised"
[ "$(in_root "${home[@]}" xdg-mime query filetype /tmp/testhome/codes.cml)" = application/x-korvane-cml ] ||
  fail "codes.cml is not recognised"

step "the capture component, registered for every user"
in_root ls -l /var/lib/korvane/registry || fail "no machine registration"
# A user without a registration of their own creates the component; with no
# capture unit present (COM1 pointed at nothing) the created component's Open
# is what fails.
in_root "${home[@]}" cmltool settings set "common/Comm/COM1 Device" string:/tmp/testhome/no-port
out="$(in_root "${home[@]}" cmltool capture info 2>&1 || true)"
echo "$out"
grep -q 'no capture unit could be opened' <<<"$out" || fail "the component was not created"
in_root "${home[@]}" sh -c '! grep -qs "KVO.Capture" /tmp/testhome/.config/korvane/registry' ||
  fail "the user's store was given a registration of its own"

step "the udev rule"
rule=/usr/lib/udev/rules.d/70-korvane.rules
if in_root udevadm verify --help >/dev/null 2>&1; then
  in_root udevadm verify "$rule" || fail "udevadm verify"
else
  # udev before 253 has no verify: `udevadm test` reads every rules file and
  # names each line it cannot parse.
  out="$(in_root udevadm test --action=add /sys/class/mem/null 2>&1 || true)"
  grep -F "$rule" <<<"$out" || true
  grep -q "Reading rules file: $rule" <<<"$out" || fail "udevadm did not read $rule"
  grep -q "^$rule:" <<<"$out" && fail "udevadm rejects lines of $rule"
fi

step "remove and purge"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq korvane-suite >/dev/null || fail "apt-get purge"
left="$(in_root sh -c 'ls -d /var/lib/korvane /usr/lib/*/korvane-suite /usr/bin/mzatool 2>/dev/null || true')"
[ -z "$left" ] || fail "left after purge: $left"

echo
if [ "$failures" -eq 0 ]; then
  echo "package checks passed: $deb"
else
  echo "$failures package check(s) failed" >&2
  exit 1
fi
