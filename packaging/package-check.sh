#!/bin/bash
# Checks the Debian package the way a player meets it: lintian (no error, no
# warning) and the desktop validators on the .deb, then a clean Debian 12 made with debootstrap in a
# temporary folder, the package installed there with apt-get, the program's
# --version and a window start under xvfb-run (a screenshot of the first page
# is kept), the helper's login item, and apt-get remove, after which the
# player's planted data, backups and plans must be as they were.
#
# Usage: package-check.sh BUILD_DIR   (the folder holding dovrane-kiv_*.deb;
# of several, the newest version is checked; the screenshot and logs go to
# BUILD_DIR/check/). Needs root and the
# network; the Debian mirror is the one this machine's apt sources name.
set -euo pipefail

build=${1:?usage: package-check.sh BUILD_DIR}
suite=bookworm
out="$build/check"
step="starting"
. "$(dirname "$0")/debian-root.sh"

check_reporting package-check

root=""
cleanup() { [ -z "$root" ] || remove_debian_root "$root"; }

[ "$(id -u)" = 0 ] || { fail "needs root (debootstrap and chroot)"; }
for tool in debootstrap lintian desktop-file-validate appstreamcli dpkg-deb convert chroot; do
  command -v "$tool" >/dev/null || { fail "$tool is not installed"; }
done

# ---- the package ------------------------------------------------------------
step="find the package"
shopt -s nullglob
debs=("$build"/dovrane-kiv_*.deb)
[ ${#debs[@]} -ge 1 ] || { fail "no dovrane-kiv_*.deb in $build"; }
# A build of an older version may have left its package beside the new one.
deb=""
for d in "${debs[@]}"; do
  if [ -z "$deb" ] || dpkg --compare-versions "$(dpkg-deb --field "$d" Version)" gt "$(dpkg-deb --field "$deb" Version)"; then
    deb=$d
  fi
done
deb=$(readlink -f "$deb")
dbgsym="$build/dovrane-kiv-dbgsym_$(dpkg-deb --field "$deb" Version)_$(dpkg-deb --field "$deb" Architecture).ddeb"
[ -f "$dbgsym" ] || { fail "no debug symbols package $dbgsym beside the package"; }
mkdir -p "$out"
out=$(readlink -f "$out")
say "package $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends | sed 's/^/package-check:   /'

step="lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" "$dbgsym" | tee "$out/lintian.txt" | sed 's/^/package-check:   /' ||
  { fail "lintian reports an error or a warning"; }
ok "lintian reports no error and no warning on the package and its debug symbols"
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^KIV_RELEASE_PUBKEY:STRING=.' "$build/CMakeCache.txt"; then
  say "WARNING: built without the maker's release key (make package KIV_RELEASE_PUBKEY=...): this package is a developer build and installs no signed release"
fi

step="validate the installed desktop files"
files=$(mktemp -d)
dpkg-deb -x "$deb" "$files"
for f in usr/bin/dovrane-kiv usr/bin/dovrane-kiv-helper usr/share/applications/dovrane-kiv.desktop \
  usr/share/icons/hicolor/scalable/apps/dovrane-kiv.svg usr/share/icons/hicolor/16x16/apps/dovrane-kiv.png \
  usr/share/icons/hicolor/256x256/apps/dovrane-kiv.png usr/share/metainfo/com.dovrane.kiv.metainfo.xml \
  usr/share/doc/dovrane-kiv/copyright usr/share/dovrane-kiv/licenses/Lato-OFL.txt; do
  [ -f "$files/$f" ] || { rm -rf "$files"; fail "/$f is not in the package"; }
done
v=$(desktop-file-validate "$files/usr/share/applications/dovrane-kiv.desktop" 2>&1) || true
[ -z "$(readelf -p .comment "$files/usr/bin/dovrane-kiv" 2>/dev/null)" ] || { rm -rf "$files"; fail "the program still has a .comment section"; }
[ -z "$v" ] || { rm -rf "$files"; fail "desktop-file-validate: $v"; }
v=$(appstreamcli validate --no-net --pedantic "$files/usr/share/metainfo/com.dovrane.kiv.metainfo.xml" 2>&1) ||
  { rm -rf "$files"; fail "appstreamcli: $v"; }
case "$v" in *"I:"* | *"W:"* | *"E:"* | *"P:"*) rm -rf "$files"; fail "appstreamcli: $v" ;; esac
rm -rf "$files"
ok "desktop-file-validate and appstreamcli validate --no-net find nothing to say"

# ---- a clean Debian 12 --------------------------------------------------------
step="debootstrap $suite"
root=$(mktemp -d /var/tmp/kiv-package-check.XXXXXX)
say "debootstrap --variant=minbase $suite into $root (a few minutes)"
if ! make_debian_root "$suite" "$root" "$out/debootstrap.log"; then
  tail -n 20 "$out/debootstrap.log" >&2
  fail "debootstrap did not make the root (log: $out/debootstrap.log)"
fi
mount_debian_root "$root"
ok "a clean Debian $(cat "$root/etc/debian_version") in $root"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

step="the player's account and data"
in_root useradd --create-home --uid 4242 --shell /bin/sh player
home="$root/home/player"
data="$home/.local/share/DovraneKiv"
game="$home/.wine/drive_c/Program Files (x86)/World of Warcraft/_classic_era_"
backups="$home/Documents/Thandrel Backups"
mkdir -p "$data/archive" "$backups/2026-12-01 10-00-00" "$game/Interface/AddOns/DovranePlans" \
  "$game/WTF/Account/PLAYER/SavedVariables"
: >"$game/WowClassic.exe"
printf 'SET locale "enGB"\n' >"$game/WTF/Config.wtf"
printf 'DovraneSuiteDB = {\n  ["planted"] = true,\n}\n' >"$game/WTF/Account/PLAYER/SavedVariables/DovraneSuite.lua"
printf 'planted by package-check\n' >"$data/archive/planted.txt"
printf 'a backup the player made\n' >"$backups/2026-12-01 10-00-00/DovraneSuite.lua"
printf '## Interface: 11500\n## Title: Dovrane Plans\n' >"$game/Interface/AddOns/DovranePlans/DovranePlans.toc"
printf 'DovranePlansDB = { ["plan"] = "planted" }\n' >"$game/Interface/AddOns/DovranePlans/plans.lua"
chown -R 4242:4242 "$home"
ok "a player with a game, data, a backup and plans"

step="apt-get install the package"
cp "$deb" "$root/tmp/"
in_root apt-get update -qq >"$out/apt.log" 2>&1 || { fail "apt-get update in the root failed (log: $out/apt.log)"; }
if ! in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "/tmp/$(basename "$deb")" >>"$out/apt.log" 2>&1; then
  tail -n 20 "$out/apt.log" >&2
  fail "apt-get install did not install the package (log: $out/apt.log)"
fi
ok "apt-get install ./$(basename "$deb") pulled in $(grep -c '^Setting up' "$out/apt.log") packages"

step="dovrane-kiv --version"
missing=$(in_root sh -c 'ldd /usr/bin/dovrane-kiv /usr/bin/dovrane-kiv-helper' | grep 'not found' || true)
[ -z "$missing" ] || { fail "libraries not found: $missing"; }
version=$(timeout 5 chroot --userspec=4242:4242 "$root" /usr/bin/env -i HOME=/home/player PATH=/usr/bin:/bin dovrane-kiv --version) ||
  { fail "dovrane-kiv --version did not answer"; }
want="Dovrane Kiv $(dpkg-deb --field "$deb" Version | sed 's/-[^-]*$//')"
[ "$version" = "$want" ] || { fail "dovrane-kiv --version said \"$version\", not \"$want\""; }
hversion=$(timeout 5 chroot --userspec=4242:4242 "$root" /usr/bin/env -i HOME=/home/player PATH=/usr/bin:/bin dovrane-kiv-helper --version) ||
  { fail "dovrane-kiv-helper --version did not answer"; }
ok "dovrane-kiv --version: $version; dovrane-kiv-helper --version: $hversion"

step="the helper's login item"
as_player() {
  chroot --userspec=4242:4242 "$root" /usr/bin/env -i HOME=/home/player PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
as_player dovrane-kiv-helper --register >/dev/null || { fail "dovrane-kiv-helper --register failed"; }
entry="$home/.config/autostart/dovrane-kiv-helper.desktop"
grep -qx 'Exec="/usr/bin/dovrane-kiv-helper"' "$entry" ||
  { fail "the login item does not start /usr/bin/dovrane-kiv-helper: $(grep '^Exec=' "$entry" || echo none)"; }
grep -qx 'Icon=dovrane-kiv' "$entry" || { fail "the login item does not name the icon"; }
grep -qx 'TryExec=/usr/bin/dovrane-kiv-helper' "$entry" || { fail "the login item has no TryExec=/usr/bin/dovrane-kiv-helper"; }
ok "the login item starts /usr/bin/dovrane-kiv-helper, names the icon and has TryExec"

step="a window start under xvfb-run"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends xvfb xauth >>"$out/apt.log" 2>&1 ||
  { fail "xvfb could not be installed in the root (log: $out/apt.log)"; }
mkdir -p "$root/tmp/fb"
chmod 1777 "$root/tmp/fb"
# The window runs 10 s; the screen as it was at 8 s is kept (Xvfb keeps its
# screen in a file under -fbdir).
as_player xvfb-run -a -s "-screen 0 1280x860x24 -fbdir /tmp/fb" sh -c \
  'dovrane-kiv & pid=$!; sleep 8; cp /tmp/fb/Xvfb_screen0 /tmp/fb/shot.xwd; kill -0 $pid || exit 3; kill $pid; wait $pid; exit 0' \
  >"$out/window.log" 2>&1 || { cat "$out/window.log" >&2; fail "the window did not stay up for 8 s (log: $out/window.log)"; }
convert "xwd:$root/tmp/fb/shot.xwd" "$out/first-page.png"
colours=$(convert "$out/first-page.png" -format '%k' info:)
[ "$colours" -gt 50 ] || { fail "the screenshot shows no window ($colours colours)"; }
ok "the window started and drew its first page (screenshot $out/first-page.png, $colours colours)"
[ -d "$data" ] || { fail "the window start made no data folder"; }

step="apt-get remove"
# Everything the player has now, the program's own files among it.
(cd "$home" && find .local Documents .wine .config -type f -print0 | sort -z | xargs -0 sha256sum) >"$out/player.sha256"
grep -q 'archive/planted.txt' "$out/player.sha256" || fail "the planted data file is gone before the removal"
in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y dovrane-kiv >>"$out/apt.log" 2>&1 ||
  { fail "apt-get remove failed (log: $out/apt.log)"; }
[ ! -e "$root/usr/bin/dovrane-kiv" ] && [ ! -e "$root/usr/bin/dovrane-kiv-helper" ] ||
  { fail "the programs are still there after apt-get remove"; }
(cd "$home" && sha256sum --quiet -c "$out/player.sha256") >&2 ||
  fail "the player's data, backups or plans changed"
ok "apt-get remove took the programs and left all $(wc -l <"$out/player.sha256") files of the player's data, backups, plans and login item as they were"

step="done"
say "all checks passed"
