#!/bin/sh
# Writes ed25519_openssl_vectors.txt: Ed25519 signatures made by OpenSSL, one
# "public-key message signature" line each (hexadecimal), for the verifier's
# tests. 16 fresh keys, 8 messages of varied lengths per key.
set -eu
out="$(dirname "$0")/ed25519_openssl_vectors.txt"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
: > "$tmp/out"
for k in $(seq 1 16); do
  openssl genpkey -algorithm ed25519 -out "$tmp/key.pem" 2>/dev/null
  pub=$(openssl pkey -in "$tmp/key.pem" -pubout -outform DER | tail -c 32 | od -An -v -tx1 | tr -d ' \n')
  for m in 1 2 3 4 5 6 7 8; do
    len=$(( (k * 37 + m * 53) % 300 + 1 ))
    [ "$m" = 8 ] && len=$(( 2000 + k * 131 ))
    head -c "$len" /dev/urandom > "$tmp/msg"
    openssl pkeyutl -sign -inkey "$tmp/key.pem" -rawin -in "$tmp/msg" -out "$tmp/sig"
    msg=$(od -An -v -tx1 "$tmp/msg" | tr -d ' \n')
    sig=$(od -An -v -tx1 "$tmp/sig" | tr -d ' \n')
    echo "$pub $msg $sig" >> "$tmp/out"
  done
done
mv "$tmp/out" "$out"
