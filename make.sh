#!/bin/sh
# The README's set-up commands: `./make.sh run` and `./make.sh test` on a
# Debian 12 that has only git. Installs make when it is missing (with sudo,
# or directly as root), then hands every argument to the Makefile, which
# installs the rest.
set -eu
cd "$(dirname "$0")"
if ! command -v make >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    sudo=""
  elif command -v sudo >/dev/null 2>&1; then
    sudo=sudo
  else
    echo "make.sh: make is not installed, and installing it needs root: run this as root or install sudo" >&2
    exit 1
  fi
  echo "installing: make"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq make
fi
exec make "$@"
