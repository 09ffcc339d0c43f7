#!/usr/bin/env bash
# Screenshots of the real program under an Xvfb of its own: the drop window after converting a
# folder of generated WAV files (a Japanese name among them), and the Config dialog.
# Usage: bash scripts/screenshots.sh BUILD_DIR OUTPUT_FOLDER
set -euo pipefail

build="${1:-build}"
output="${2:-screenshots}"
tool="$build/platform/qt/tools/window_screenshots"
if [ ! -x "$tool" ]; then
  echo "no $tool: build first (make screenshots does)" >&2
  exit 1
fi
mkdir -p "$output"
# No session bus: Qt would only wait for one that a bare X server does not have.
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  env QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent \
  "$tool" "$output"
