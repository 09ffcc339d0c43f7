#!/usr/bin/env bash
# Plays a WAV file through the Windows terminal program under Wine and checks what reached the
# sound server: every frame of the file, in order and unchanged, with only silence around it.
# Wine plays into a PulseAudio server of the script's own (a null sink whose monitor is
# recorded), run as an unprivileged user when the script runs as root. Then, with no server to
# reach, --play must fail as on Linux: "no sound output" and the reason, exit status 3.
#   scripts/check_windows_sound.sh BUILD_FOLDER...
# e.g. build-windows-x86_64 build-windows-i686. WINEPREFIX is used when set; otherwise a prefix
# of the script's own is made under /tmp.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 BUILD_FOLDER..." >&2
  exit 2
fi
for tool in pulseaudio parec wine /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "check_windows_sound: $tool is missing (scripts/install_deps.sh windows)" >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/vq-sound-check.XXXXXX)
chmod 755 "$work"
server_pid=""
recorder_pid=""
finish() {
  [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-/tmp/vq-wine-$(id -un)-sound-check}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
fi

# 1.23 s of stereo: a length that ends inside a half of the stream, and no frame that is
# silence on either side, so that the sound's first and last frames show in the recording.
/usr/bin/python3 - "$work/sound.wav" <<'EOF'
import struct, sys, wave
frames = bytearray()
for n in range(54243):
    left = (n * 7919) % 32000 - 16000 or 1
    right = (n * 104729 + 12345) % 30000 - 15000 or -1
    frames += struct.pack('<hh', left, right)
with wave.open(sys.argv[1], 'wb') as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(44100)
    out.writeframes(bytes(frames))
EOF

# The server, with a null sink at the rate the program plays, and no cookie needed.
server_dir="$work/pulse"
mkdir -p "$server_dir/home" "$server_dir/run"
socket="$server_dir/run/native"
run_as=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody "$server_dir"
  run_as=(runuser -u nobody --)
fi
"${run_as[@]}" env HOME="$server_dir/home" XDG_RUNTIME_DIR="$server_dir/run" \
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --disallow-exit=yes --log-target=stderr \
  --load="module-null-sink sink_name=out rate=44100" \
  --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
  >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  [ -S "$socket" ] && break
  sleep 0.1
done
if [ ! -S "$socket" ]; then
  echo "check_windows_sound: the sound server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi
chmod 755 "$server_dir" "$server_dir/run"
# No client starts a server of its own.
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG="$work/client.conf"

failed=0
for folder in "$@"; do
  program="$folder/bin/velmorandquist-cli.exe"
  if [ ! -f "$program" ]; then
    echo "FAIL $folder: no $program"
    failed=1
    continue
  fi
  name=$(basename "$folder")
  recording="$work/$name.raw"

  # A recorder with a short latency, started well before the sound, hears all of it.
  PULSE_SERVER="unix:$socket" parec --latency-msec=20 -d out.monitor --format=s16le \
    --rate=44100 --channels=2 --raw >"$recording" &
  recorder_pid=$!
  sleep 2.5
  status=0
  PULSE_SERVER="unix:$socket" timeout 60 wine "$program" --play wav "$work/sound.wav" \
    >"$work/$name.out" 2>"$work/$name.err" || status=$?
  sleep 0.5
  kill "$recorder_pid"
  wait "$recorder_pid" 2>/dev/null || true
  recorder_pid=""
  if [ "$status" -ne 0 ]; then
    echo "FAIL $folder: --play exited with $status"
    sed 's/^/    /' "$work/$name.err"
    failed=1
  elif ! /usr/bin/python3 - "$work/sound.wav" "$recording" "$folder" <<'EOF'
import sys, wave
with wave.open(sys.argv[1], 'rb') as source:
    played = source.readframes(source.getnframes())
recorded = open(sys.argv[2], 'rb').read()
recorded = recorded[:len(recorded) // 4 * 4]
frame_count = len(played) // 4
silence = b'\0\0\0\0'
first = 0
while first < len(recorded) and recorded[first:first + 4] == silence:
    first += 4
heard = recorded[first:first + len(played)]
rest = recorded[first + len(played):]
if first == len(recorded):
    print(f'FAIL {sys.argv[3]}: the recording is silent')
    sys.exit(1)
if heard != played:
    at = next((i for i in range(0, min(len(heard), len(played)), 4)
               if heard[i:i + 4] != played[i:i + 4]), min(len(heard), len(played)))
    if not recorded[first + at:].strip(b'\0'):
        print(f'FAIL {sys.argv[3]}: only the first {at // 4} of {frame_count} frames were heard')
    else:
        print(f'FAIL {sys.argv[3]}: frame {at // 4} of {frame_count} differs')
    sys.exit(1)
if rest.strip(b'\0'):
    print(f'FAIL {sys.argv[3]}: sound after the last frame')
    sys.exit(1)
print(f'ok   {sys.argv[3]}: all {frame_count} frames heard in order, unchanged, after '
      f'{first // 4} frames of silence')
EOF
  then
    failed=1
  fi

  # No server: the terminal program says so, with the device's reason, and gives up as on
  # Linux.
  status=0
  PULSE_SERVER="unix:$work/no-server" timeout 60 wine "$program" --play wav "$work/sound.wav" \
    >"$work/$name.none.out" 2>"$work/$name.none.err" || status=$?
  message=$(grep 'velmorandquist-cli:' "$work/$name.none.err" || true)
  if [ "$status" -ne 3 ] || ! grep -q 'no sound output: .*0x[0-9A-F]\{8\}' <<<"$message"; then
    echo "FAIL $folder: with no sound server, --play exited with $status and said:"
    sed 's/^/    /' "$work/$name.none.err"
    failed=1
  else
    echo "ok   $folder: with no sound server: $message"
  fi
done
exit $failed
