# A clean Debian root made with debootstrap, shared by package-check.sh and
# setup-check.sh (sourced, not run). Needs root and the network; the Debian
# mirror is the one this machine's apt sources name for the suite.
#
#   debian_mirror SUITE                    prints the mirror's URI
#   make_debian_root SUITE DIR LOG [PKG,…] debootstrap --variant=minbase into DIR
#                                          (the extra packages with --include)
#   mount_debian_root DIR                  /proc, /sys, /dev/pts and /dev/shm
#   unmount_debian_root DIR                unmounts them again (safe to repeat)
#   remove_debian_root DIR                 unmounts and deletes DIR
#   check_reporting NAME                   say, ok and fail for a check named NAME,
#                                          and a trap that runs the caller's cleanup
#                                          and names the step that was running when
#                                          the check stops on an error of its own

debian_mirror() {
  local suite=$1 mirror="" f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822: a stanza whose Suites name the release and whose URIs end in /debian.
    mirror=$(awk -v suite="$suite" '
      BEGIN { RS = ""; FS = "\n" }
      {
        uris = ""; suites = ""; types = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris) }
          if ($i ~ /^Suites:/) { suites = " " $i " " }
          if ($i ~ /^Types:/) { types = $i }
        }
        if (types ~ /deb([ \t]|$)/ && suites ~ ("[ \t]" suite "[ \t]")) {
          n = split(uris, u, /[ \t]+/)
          for (k = 1; k <= n; k++) if (u[k] ~ /^https?:\/\//) { print u[k]; exit }
        }
      }' "$f")
    [ -z "$mirror" ] || break
  done
  if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror=$(awk -v suite="$suite" '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) { print $i; exit } }' /etc/apt/sources.list)
  fi
  [ -n "$mirror" ] || return 1
  printf '%s\n' "$mirror"
}

make_debian_root() {
  local suite=$1 dir=$2 log=$3 include=${4:-} mirror
  mirror=$(debian_mirror "$suite") || {
    echo "no \"deb\" source for $suite in /etc/apt/sources.list or /etc/apt/sources.list.d/*.sources" >"$log"
    return 1
  }
  chmod 755 "$dir"
  debootstrap --variant=minbase ${include:+--include="$include"} "$suite" "$dir" "$mirror" >"$log" 2>&1
}

mount_debian_root() {
  local dir=$1
  mount -t proc proc "$dir/proc"
  mount -t sysfs sysfs "$dir/sys"
  mkdir -p "$dir/dev/pts" "$dir/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$dir/dev/pts"
  # The root's /dev/ptmx opens this root's own terminals.
  rm -f "$dir/dev/ptmx"
  ln -s pts/ptmx "$dir/dev/ptmx"
  mount -t tmpfs -o mode=1777 tmpfs "$dir/dev/shm"
}

unmount_debian_root() {
  local dir=$1 m
  for m in "$dir/dev/shm" "$dir/dev/pts" "$dir/proc" "$dir/sys"; do
    if mountpoint -q "$m" 2>/dev/null; then umount "$m" || umount -l "$m" || true; fi
  done
}

remove_debian_root() {
  local dir=$1
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  unmount_debian_root "$dir"
  rm -rf --one-file-system "$dir"
}

check_reporting() {
  check_name=$1
  reported=""
  trap check_finish EXIT
}
say() { printf '%s: %s\n' "$check_name" "$*"; }
ok() { printf '%s: ok: %s\n' "$check_name" "$*"; }
fail() {
  printf '%s: FAILED at "%s": %s\n' "$check_name" "$step" "$*" >&2
  reported=1
  exit 1
}
check_finish() {
  local rc=$?
  cleanup
  if [ $rc -ne 0 ] && [ -z "$reported" ]; then
    printf '%s: FAILED at "%s" (exit code %s; see the output above)\n' "$check_name" "$step" "$rc" >&2
  fi
}
