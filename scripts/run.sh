#!/usr/bin/env bash
# Starts the program: the desktop window when a display is available, otherwise the page on localhost.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/shell/vexilor ]; then
  exec build/shell/vexilor
fi
PORT="${PORT:-4173}"
echo "Vexilor: http://127.0.0.1:${PORT}/"
cd app && exec npx vite preview --host 127.0.0.1 --port "$PORT" --strictPort
