#!/usr/bin/env bash
# Screenshots of the real program: the window as it opens, the Overwrite? question, the
# completion notice, the drop window after converting a folder of generated WAV files (a
# Japanese name among them), the Config dialog, the Compare dialog and its blind test at the
# end; each at scale 1 and 2, on a bare Xvfb and under openbox, a real window manager that
# draws the title bars.
# Usage: bash scripts/screenshots.sh BUILD_DIR OUTPUT_FOLDER
set -euo pipefail

build="${1:-build}"
output="${2:-screenshots}"
tool="$build/app/tools/window_screenshots"
if [ ! -x "$tool" ]; then
  echo "no $tool: build first (make screenshots does)" >&2
  exit 1
fi
if ! command -v openbox >/dev/null; then
  echo "no openbox, the window manager of the framed screenshots: apt-get install openbox" >&2
  exit 1
fi
mkdir -p "$output"

# One X server per run. No session bus: Qt would only wait for one that a bare X server does
# not have.
shoot() {  # WINDOW_MANAGER SCALE SUFFIX
  xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" \
    env QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent QT_SCALE_FACTOR="$2" \
    bash -c '
      if [ "$1" = openbox ]; then
        openbox --sm-disable >/dev/null 2>&1 &
        manager=$!
        # Time to take the screen; the tool waits a little more for each frame.
        sleep 1
      fi
      status=0
      "$2" "$3" "$4" || status=$?
      [ -z "${manager:-}" ] || kill "$manager"
      exit $status
    ' shoot "$1" "$tool" "$output" "$3"
}

shoot none 1 ""
shoot none 2 "_scale2"
shoot openbox 1 "_openbox"
shoot openbox 2 "_openbox_scale2"
