#!/bin/sh
# Runs a command on a virtual display of its own. The X server picks a free display number itself and
# names it once it accepts connections (-displayfd), so runs side by side never race for one number and
# the command never starts before the server is up (xvfb-run guesses a free number from lock files, and
# two runs at once could both take it). Clients need the fresh cookie in the authority file handed on.
set -eu
dir=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# One entry for every display number and address (family 0xffff, both empty), so it fits whichever
# number the server takes.
XAUTHORITY="$dir/Xauthority"
export XAUTHORITY
node -e '
const field = (bytes) => {
  const length = Buffer.alloc(2);
  length.writeUInt16BE(bytes.length);
  return Buffer.concat([length, bytes]);
};
const cookie = require("node:crypto").randomBytes(16);
const entry = Buffer.concat([Buffer.from([0xff, 0xff]), field(Buffer.alloc(0)), field(Buffer.alloc(0)),
  field(Buffer.from("MIT-MAGIC-COOKIE-1")), field(cookie)]);
require("node:fs").writeFileSync(process.argv[1], entry, { mode: 0o600 });' "$XAUTHORITY"

mkfifo "$dir/display"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -screen 0 1280x900x24 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
if ! read -r number < "$dir/display"; then
  echo "the virtual display did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi
DISPLAY=":$number"
export DISPLAY
"$@"
