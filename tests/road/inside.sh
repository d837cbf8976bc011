#!/usr/bin/env bash
# Inside the run's own namespaces: loopback up, the fixed hosts mapped to 127.0.0.1, a fresh test
# certificate as the only one libcurl's default bundle holds, then the suite under its own Xvfb.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 node=$2
shift 2
ip link set lo up
work=$(mktemp -d "${TMPDIR:-/tmp}/zorvane-road.XXXXXX")
trap 'umount -l "$work/etc" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/tls" "$work/fb"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj "/CN=zorvane.ai" \
  -addext "subjectAltName=DNS:zorvane.ai,DNS:files.zorvane.ai" -addext "basicConstraints=critical,CA:TRUE" \
  -keyout "$work/tls/key.pem" -out "$work/tls/cert.pem" 2>/dev/null
printf '127.0.0.1 localhost\n127.0.0.1 zorvane.ai files.zorvane.ai\n' > "$work/hosts"
# A system without /etc/hosts (a minimal Debian has none) gets one for the run: /etc is overlaid with a
# layer in memory, which goes with the namespace.
if [[ ! -e /etc/hosts ]]; then
  mkdir "$work/etc"
  mount -t tmpfs tmpfs "$work/etc"
  mkdir "$work/etc/upper" "$work/etc/work"
  mount -t overlay overlay -o "lowerdir=/etc,upperdir=$work/etc/upper,workdir=$work/etc/work" /etc
  : > /etc/hosts
fi
mount --bind "$work/hosts" /etc/hosts
# libcurl's built-in bundle (the program sets none of its own).
bundle=$(curl-config --ca 2>/dev/null || true)
bundle=${bundle:-/etc/ssl/certs/ca-certificates.crt}
mount --bind "$work/tls/cert.pem" "$bundle"
export ZORVANE_ROAD_WORK=$work ZORVANE_BUILD_DIR=$build
# Xvfb picks a free display itself (-displayfd), which two X servers starting at once can't both get,
# as they can through xvfb-run -a beside the window smoke suite. It keeps its screen in fb/ for the
# screenshots, and ends with the namespaces.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -fbdir "$work/fb" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
read -r display < "$work/display" || true
if [[ -z ${display:-} ]]; then
  echo "road: Xvfb didn't start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
# Node 20 has its WebSocket client behind a flag; later versions have it by default.
flags=()
"$node" -e 'process.exit(typeof WebSocket === "function" ? 0 : 1)' || flags+=(--experimental-websocket)
"$node" "${flags[@]}" --no-warnings --test --test-reporter=spec "$here/road.test.mjs" "$@"
