#!/usr/bin/env bash
# Makes the certificates the local service's HTTPS tests use, in DIR:
#   ca.key, ca.crt                    the test CA that clients are told to trust
#   server.key, server.crt            127.0.0.1 / localhost, signed by that CA
#   untrusted-ca.key, untrusted-ca.crt a second, self-signed CA that signed nothing here
# Does nothing when all of them exist. EC keys keep it fast.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$1
files=(ca.key ca.crt server.key server.crt untrusted-ca.key untrusted-ca.crt)

complete() {
  for f in "${files[@]}"; do
    [ -s "$dir/$f" ] || return 1
  done
}
complete && exit 0

mkdir -p "$dir"
# Runs that share DIR (tests in parallel) take turns, so that no run mixes its certificates
# with another's; the files are made aside and moved in, so a reader never sees half of one.
exec 9>"$dir/.lock"
flock 9
complete && exit 0
work=$(mktemp -d "$dir/.make-test-certs.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/openssl.cnf" <<'EOF'
[req]
distinguished_name = dn
prompt = no

[dn]
CN = placeholder

[ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash

[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF

new_key() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null
}

self_signed_ca() {
  new_key "$work/$1.key"
  openssl req -config "$work/openssl.cnf" -x509 -new -key "$work/$1.key" -subj "/CN=$2" \
    -days 3650 -sha256 -extensions ca -out "$work/$1.crt"
}

self_signed_ca ca "Quorvault Test CA"
self_signed_ca untrusted-ca "Untrusted Test CA"

new_key "$work/server.key"
openssl req -config "$work/openssl.cnf" -new -key "$work/server.key" -subj "/CN=127.0.0.1" \
  -out "$work/server.csr"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
  -set_serial "0x$(openssl rand -hex 16)" -days 3650 -sha256 \
  -extfile "$work/openssl.cnf" -extensions server -out "$work/server.crt" 2>/dev/null

chmod 600 "$work"/*.key
for f in "${files[@]}"; do
  mv -f "$work/$f" "$dir/$f"
done
