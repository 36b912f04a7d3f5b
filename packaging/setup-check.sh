#!/bin/bash
# Checks the README's two set-up commands where a new player or contributor
# meets them: a clean Debian 12 made with debootstrap that has git and nothing
# else (no make), a fresh `git clone` of this repository in it, then, as root
# in that root, `./make.sh test` (QT_QPA_PLATFORM=offscreen, as CI runs it)
# and `./make.sh run`, whose window must appear on an Xvfb display; the window
# is then closed and the root unmounted and removed.
#
# Usage: setup-check.sh OUT_DIR   (logs go to OUT_DIR; the commit checked is
# this repository's HEAD). JOBS (default 4) is handed to the Makefile;
# SETUP_CHECK_RUN_ONLY=1 leaves out the test command (to check the window alone). Needs
# root, the network, and Xvfb and xwininfo on this machine; the Debian mirror
# is the one this machine's apt sources name.
set -euo pipefail

out=${1:?usage: setup-check.sh OUT_DIR}
suite=bookworm
jobs=${JOBS:-4}
src=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
step="starting"
. "$src/packaging/debian-root.sh"

check_reporting setup-check

root=""
xvfb_pid=""
run_pid=""
cleanup() {
  # Only the process groups this script started.
  [ -z "$run_pid" ] || kill -TERM -- "-$run_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  [ -z "$root" ] || remove_debian_root "$root"
}

[ "$(id -u)" = 0 ] || fail "needs root (debootstrap and chroot)"
for tool in debootstrap chroot git Xvfb xwininfo setsid; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
mkdir -p "$out"
out=$(readlink -f "$out")
sha=$(git -C "$src" rev-parse HEAD)
branch=$(git -C "$src" symbolic-ref --quiet --short HEAD || true)
[ -z "$(git -C "$src" status --porcelain --untracked-files=no)" ] ||
  say "note: the work tree has changes that are not committed; the clone checks $sha without them"

step="debootstrap $suite with git"
root=$(mktemp -d /var/tmp/kiv-setup-check.XXXXXX)
say "debootstrap --variant=minbase --include=git $suite into $root (a few minutes)"
if ! make_debian_root "$suite" "$root" "$out/debootstrap.log" git; then
  tail -n 20 "$out/debootstrap.log" >&2
  fail "debootstrap did not make the root (log: $out/debootstrap.log)"
fi
mount_debian_root "$root"
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 JOBS="$jobs" "$@"
}
! in_root sh -c 'command -v make' >/dev/null || fail "the clean root already has make"
ok "a clean Debian $(cat "$root/etc/debian_version") with $(in_root git --version) and no make"

step="git clone"
git clone --quiet --no-local ${branch:+--branch "$branch"} "$src" "$root/root/dovrane-kiv"
git -C "$root/root/dovrane-kiv" checkout --quiet "$sha"
[ "$(in_root git -C /root/dovrane-kiv rev-parse HEAD)" = "$sha" ] || fail "the clone is not at $sha"
ok "a fresh clone of $sha in /root/dovrane-kiv"

step="./make.sh test"
if [ -n "${SETUP_CHECK_RUN_ONLY:-}" ]; then
  say "SETUP_CHECK_RUN_ONLY is set: ./make.sh test is left out"
else
  say "./make.sh test with JOBS=$jobs (log: $out/test.log)"
  start=$(date +%s)
  in_root QT_QPA_PLATFORM=offscreen sh -c 'cd /root/dovrane-kiv && ./make.sh test' >"$out/test.log" 2>&1 ||
    { tail -n 40 "$out/test.log" >&2; fail "./make.sh test failed (log: $out/test.log)"; }
  summary=$(grep -E '^[0-9]+% tests passed' "$out/test.log" | tail -n 1)
  ok "./make.sh test: $summary in $(($(date +%s) - start)) s"
fi

step="./make.sh run under Xvfb"
exec 3>"$out/display"
Xvfb -displayfd 3 -screen 0 1280x860x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$out/display" ] && break; sleep 0.2; done
display=":$(tr -d '\n' <"$out/display")"
[ "$display" != ":" ] || fail "Xvfb did not start (log: $out/xvfb.log)"
say "./make.sh run on display $display (log: $out/run.log)"
start=$(date +%s)
setsid chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 JOBS="$jobs" \
  DISPLAY="$display" sh -c 'cd /root/dovrane-kiv && exec ./make.sh run' >"$out/run.log" 2>&1 &
run_pid=$!
# The program's main window once it is on the screen: titled "Dovrane Kiv",
# of the program's class, mapped and of a real size (Qt makes it 1x1 and
# without a class first).
shown_window() {
  local id info
  for id in $(xwininfo -display "$1" -root -tree 2>/dev/null |
    awk '/"Dovrane Kiv": \("dovrane-kiv" "Dovrane Kiv"\)/ { print $1 }'); do
    info=$(xwininfo -display "$1" -id "$id" 2>/dev/null) || continue
    grep -q 'Map State: IsViewable' <<<"$info" || continue
    [ "$(awk '/^ *Width:/ { print $2 }' <<<"$info")" -ge 200 ] || continue
    [ "$(awk '/^ *Height:/ { print $2 }' <<<"$info")" -ge 200 ] || continue
    printf '%s, %s\n' "$id" "$(awk '/-geometry/ { print $2 }' <<<"$info")"
    return 0
  done
}
# The run command builds the program first; its window is then looked for by
# its title on the display for up to 40 minutes in all.
window=""
while [ $(($(date +%s) - start)) -lt 2400 ]; do
  kill -0 "$run_pid" 2>/dev/null || { tail -n 40 "$out/run.log" >&2; fail "./make.sh run ended before its window appeared"; }
  window=$(shown_window "$display")
  [ -z "$window" ] || break
  sleep 2
done
[ -n "$window" ] || fail "no window titled \"Dovrane Kiv\" on $display after $(($(date +%s) - start)) s"
ok "./make.sh run showed its window after $(($(date +%s) - start)) s (window $window)"
kill -TERM -- "-$run_pid"
wait "$run_pid" 2>/dev/null || true
run_pid=""
ok "the window was closed"

step="done"
say "all checks passed"
