#!/usr/bin/env bash
# The Windows terminal front end, run under Wine, against the Linux one on the same folder:
#   tests/windows_cli_compare.sh LINUX_BUILD WINDOWS_BUILD...
# A folder of sources (mono and stereo, 8 and 16 bits, odd rates, a 24-bit file and a text file
# that are refused, an empty file, nested folders, names with spaces and beyond ASCII) is
# converted by each program in a copy of its own. The exit status, the counters, the rows (all
# but the Ogg sizes, which follow the encoder's floating point) and the refusals must be the
# same; the same .ogg files must be made, each decoding to as many samples as Linux's and to the
# same sound within MIN_SNR_DB; digital silence, whose encoding takes no rounding, must give
# the very same bytes. Needs oggdec (vorbis-tools) and Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: windows_cli_compare.sh LINUX_BUILD WINDOWS_BUILD..." >&2
  exit 2
fi
linux_cli=$(realpath "$1")/bin/velmorandquist-cli
shift
# Measured on these sources: the same bytes for half of them, 34.8 to 56.2 dB for the others
# (x86_64 and i686 alike): once a rounding differs, the encoder's choices part, and the two
# encodings differ by about a thirtieth of the encoder's own error (9 to 12 dB from the source
# for this noise). A fault in the samples' path (a channel, a byte order, a rate) gives near 0.
min_snr_db=${MIN_SNR_DB:-30}
python=/usr/bin/python3
tests=$PWD/tests

work=$(mktemp -d "${TMPDIR:-/tmp}/vq-windows-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The sources: noise with a tone in it, reproducible, written as the tests' fixtures are.
"$python" - "$work/corpus" <<'EOF'
import math, os, random, struct, sys
root = sys.argv[1]
def wav(path, channels, rate, bits, frames, tag=1, seed=1, silent=False):
    rng = random.Random(seed)
    data = bytearray()
    for i in range(frames):
        for c in range(channels):
            if silent:
                value = 0.0
            else:
                value = 0.4 * math.sin(2 * math.pi * (220 + 110 * c) * i / rate)
                value += 0.2 * (rng.random() * 2 - 1)
            if bits == 8:
                data.append(max(0, min(255, int(128 + 127 * value))))
            elif bits == 16:
                data += struct.pack('<h', int(32767 * value))
            else:
                data += struct.pack('<i', int(8388607 * value))[:3]
    align = channels * bits // 8
    fmt = struct.pack('<HHIIHH', tag, channels, rate, rate * align, align, bits)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt
    body += b'data' + struct.pack('<I', len(data)) + bytes(data)
    if len(data) % 2:
        body += b'\0'
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'wb') as out:
        out.write(b'RIFF' + struct.pack('<I', len(body)) + body)
wav('mono 16.wav', 1, 44100, 16, 44100, seed=1)
wav('stereo 16.wav', 2, 44100, 16, 66150, seed=2)
wav('mono 8 at 22050.wav', 1, 22050, 8, 22050, seed=3)
wav('stereo 8 at 11025.wav', 2, 11025, 8, 11025, seed=4)
wav('odd/8000.wav', 1, 8000, 16, 8000, seed=5)
wav('odd/37800 stereo.wav', 2, 37800, 16, 18900, seed=6)
wav('odd/96000.WAV', 2, 96000, 16, 24000, seed=7)
wav('odd/deeper/1 Hz.wav', 1, 1, 8, 3, seed=8)
wav('odd/deeper/caf\u00e9 \u97f3.wav', 2, 48000, 16, 12000, seed=9)
wav('silence.wav', 2, 44100, 16, 44100, silent=True)
wav('refused/24 bit.wav', 2, 44100, 24, 4410, seed=10)
wav('refused/float.wav', 1, 44100, 32, 441, tag=3, seed=11)
with open(os.path.join(root, 'refused/text.wav'), 'w') as out:
    out.write('not a sound\n')
open(os.path.join(root, 'refused/empty.wav'), 'wb').close()
EOF

# The rows as both must agree on them: separators as "/", line ends as "\n", and each row's
# Ogg size and ratio (the encoder's own figures) left out.
normalise_rows() {
  tr -d '\r' | tr '\\' '/' | "$python" -c '
import re, sys
for line in sys.stdin:
    line = line.rstrip("\n")
    m = re.match(r"^(.*?\S)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+\.\d\d)\s+(\d+\.\d\d)\s+(\d+\.\d)$", line)
    if m:
        print("|".join(m.groups()[:5]) + "|converted")
    else:
        print(re.sub(r"\s+", " ", line))
'
}

snr_check() {  # LINUX_TREE WINDOWS_TREE: every .ogg decoded by oggdec, compared
  "$python" - "$1" "$2" "$min_snr_db" <<'EOF'
import array, math, os, subprocess, sys
linux, windows, least = sys.argv[1], sys.argv[2], float(sys.argv[3])
def oggs(root):
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, _, files in os.walk(root) for f in files if f.endswith('.ogg'))
names = oggs(linux)
if names != oggs(windows):
    print('the .ogg files differ:', names, oggs(windows)); sys.exit(1)
def pcm(path):
    raw = subprocess.run(['oggdec', '-Q', '-R', '-o', '-', path], check=True,
                         stdout=subprocess.PIPE).stdout
    samples = array.array('h'); samples.frombytes(raw)
    return samples
failed = False
worst = math.inf
for name in names:
    a, b = pcm(os.path.join(linux, name)), pcm(os.path.join(windows, name))
    same_bytes = open(os.path.join(linux, name), 'rb').read() == \
        open(os.path.join(windows, name), 'rb').read()
    if len(a) != len(b):
        print(f'{name}: {len(b)} samples, Linux {len(a)}'); failed = True; continue
    signal = sum(x * x for x in a)
    noise = sum((x - y) ** 2 for x, y in zip(a, b))
    snr = math.inf if noise == 0 else (10 * math.log10(signal / noise) if signal else -math.inf)
    worst = min(worst, snr)
    print(f'  {name}: {len(a)} samples, {snr:.1f} dB{", the same bytes" if same_bytes else ""}')
    if snr < least:
        print(f'{name}: {snr:.1f} dB against Linux, below {least} dB'); failed = True
    if name == 'silence.ogg' and not same_bytes:
        print('silence.ogg: not the bytes of the Linux build'); failed = True
print(f'  worst {worst:.1f} dB over {len(names)} files')
sys.exit(1 if failed else 0)
EOF
}

status=0
for windows_build in "$@"; do
  windows_build=$(realpath "$windows_build")
  exe=$windows_build/bin/velmorandquist-cli.exe
  case "$(x86_64-w64-mingw32-objdump -f "$exe" | grep -o 'file format [a-z0-9-]*')" in
    *pei-i386) loader=wine ;;
    *) loader=/usr/lib/wine/wine64 ;;
  esac
  echo "== velmorandquist-cli.exe of $windows_build under Wine, against Linux's"
  rm -rf "$work/linux" "$work/windows"
  cp -r "$work/corpus" "$work/linux"
  cp -r "$work/corpus" "$work/windows"
  linux_status=0
  (cd "$work" && "$linux_cli" linux >"$work/linux.out" 2>"$work/linux.err") || linux_status=$?
  windows_status=0
  (cd "$work" && sh "$tests/wine_run.sh" "$loader" "$windows_build/wine-prefix" "$exe" windows \
     >"$work/windows.out" 2>"$work/windows.err") || windows_status=$?
  failed=0
  if [ "$linux_status" != "$windows_status" ]; then
    echo "exit status $windows_status, Linux $linux_status"
    failed=1
  fi
  # A program that did not run (a 32-bit one without wine32) prints nothing and ends with 0.
  if ! grep -q '^Completed' "$work/windows.out"; then
    echo "the Windows program printed no Completed line"
    failed=1
  fi
  if ! diff <(normalise_rows <"$work/linux.out") <(normalise_rows <"$work/windows.out"); then
    echo "the rows or counters differ (above: < Linux, > Windows)"
    failed=1
  fi
  if ! diff <(tr -d '\r' <"$work/linux.err" | tr '\\' '/' | sed 's/\.exe:/:/') \
            <(tr -d '\r' <"$work/windows.err" | tr '\\' '/' | sed 's/\.exe:/:/'); then
    echo "the refusals differ (above: < Linux, > Windows)"
    failed=1
  fi
  snr_check "$work/linux" "$work/windows" || failed=1
  if [ $failed -ne 0 ]; then
    echo "FAILED: $windows_build"
    status=1
  else
    echo "the same: $windows_build"
  fi
done
exit $status
