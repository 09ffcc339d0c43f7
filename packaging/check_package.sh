#!/usr/bin/env bash
# Checks a built Debian package as a user would meet it: lintian finds no error, it holds
# exactly the files it should, the programs are hardened, the metainfo validates, the
# unpacked velmorandquist-cli converts a WAV file without writing anything beside itself, and
# it plays one through the SDL2 that the Depends line names.
# Usage: check_package.sh velmorandquist_VERSION_ARCH.deb
set -euo pipefail

deb="${1:?usage: check_package.sh PACKAGE.deb}"
failed=0
fail() {
  echo "check_package: $*" >&2
  failed=1
}

echo "== lintian"
lintian --fail-on error --info "$deb" || fail "lintian reports errors"

echo "== Depends"
depends=$(dpkg-deb -f "$deb" Depends)
echo "$depends"
mapfile -t fonts < <(grep -E '^[a-z0-9]' "$(dirname "$0")/dialog_fonts")
# libsdl2-2.0-0 and libsoxr0 are loaded at run time, so only our own line can name them.
for needed in qt6-qpa-plugins qt6-wayland libqt6widgets6 libvorbisenc2 libsdl2-2.0-0 libsoxr0 "${fonts[@]}"; do
  case ", $depends" in
    *", $needed"*) ;;
    *) fail "Depends lacks $needed" ;;
  esac
done

echo "== files"
# Every file the package must hold, and nothing else; the icons in whatever sizes are made.
expected=(
  ./usr/bin/velmorandquist
  ./usr/bin/velmorandquist-cli
  ./usr/share/applications/velmorandquist.desktop
  ./usr/share/metainfo/org.example.velmorandquist.metainfo.xml
  ./usr/share/man/man1/velmorandquist.1.gz
  ./usr/share/man/man1/velmorandquist-cli.1.gz
  ./usr/share/doc/velmorandquist/copyright
  ./usr/share/doc/velmorandquist/changelog.Debian.gz
)
mapfile -t files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$')
for file in "${expected[@]}"; do
  printf '%s\n' "${files[@]}" | grep -qxF "$file" || fail "missing from the package: $file"
done
icons=0
for file in "${files[@]}"; do
  if [[ "$file" == ./usr/share/icons/hicolor/*x*/apps/velmorandquist.png ]]; then
    icons=$((icons + 1))
  elif ! printf '%s\n' "${expected[@]}" | grep -qxF "$file"; then
    fail "not expected in the package: $file"
  fi
done
[ "$icons" -gt 0 ] || fail "no hicolor icon in the package"
echo "${#files[@]} files, $icons of them icons"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root/unpacked"

echo "== hardening-check"
# Control flow integrity needs the IBT/SHSTK note, which a program linked on Debian 12 cannot
# have: glibc's own start files there lack it, and dpkg-buildflags does not ask for it.
for program in "$root"/unpacked/usr/bin/*; do
  hardening-check --nocfprotection "$program" || fail "$(basename "$program") is not hardened"
  if file "$program" | grep -q "not stripped"; then
    fail "$(basename "$program") is not stripped"
  fi
done

echo "== appstreamcli"
appstreamcli validate --no-net "$root"/unpacked/usr/share/metainfo/*.xml ||
  fail "the metainfo does not validate"

echo "== the unpacked velmorandquist-cli"
# A second of 16-bit stereo noise at 44.1 kHz.
le16() { printf "\\\\x%02x\\\\x%02x" $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() { printf "%s%s" "$(le16 $(($1 & 65535)))" "$(le16 $((($1 >> 16) & 65535)))"; }
bytes=176400
mkdir "$root/sounds" "$root/home"
wav="$root/sounds/noise.wav"
# shellcheck disable=SC2059  # the header is written through printf's escapes on purpose
printf "RIFF$(le32 $((36 + bytes)))WAVEfmt $(le32 16)$(le16 1)$(le16 2)$(le32 44100)$(le32 176400)$(le16 4)$(le16 16)data$(le32 $bytes)" >"$wav"
head -c "$bytes" /dev/urandom >>"$wav"

status=0
env -u XDG_CONFIG_HOME HOME="$root/home" "$root/unpacked/usr/bin/velmorandquist-cli" "$wav" ||
  status=$?
[ "$status" -eq 0 ] || fail "velmorandquist-cli ended with status $status"
if [ "$(head -c 4 "$root/sounds/noise.ogg" 2>/dev/null)" != "OggS" ]; then
  fail "no Ogg file was made"
fi
beside=$(ls -A "$root/unpacked/usr/bin" | tr '\n' ' ')
[ "$beside" = "velmorandquist velmorandquist-cli " ] ||
  fail "something was written beside the installed programs: $beside"
[ -d "$root/home/.config/velmorandquist" ] || fail "no settings folder in the user's home"

echo "== the unpacked velmorandquist-cli --play, on SDL's disk driver"
# SDL2 and libsoxr are loaded at run time, which dpkg-shlibdeps cannot see: the package that
# holds each library the loader finds must be one the Depends line names. Then the second of
# noise must reach the device whole.
for library in libSDL2-2.0.so.0 libsoxr.so.0; do
  # awk reads to the end: leaving early would stop ldconfig with SIGPIPE on a long cache.
  found=$(ldconfig -p | awk -v name="$library" '$1 == name && !seen { print $NF; seen = 1 }')
  if [ -z "$found" ]; then
    fail "the loader finds no $library"
    continue
  fi
  owner=$(dpkg -S "$(readlink -f "$found")" | cut -d: -f1)
  case ", $depends" in
    *", $owner"*) ;;
    *) fail "$library comes from $owner, which Depends does not name" ;;
  esac
done
status=0
env -u XDG_CONFIG_HOME HOME="$root/home" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$root/played.raw" \
  "$root/unpacked/usr/bin/velmorandquist-cli" --play wav "$wav" 2>"$root/play.err" || status=$?
[ "$status" -eq 0 ] || fail "velmorandquist-cli --play ended with status $status: $(cat "$root/play.err")"
played=$(stat -c %s "$root/played.raw" 2>/dev/null || echo 0)
[ "$played" -ge "$bytes" ] || fail "--play wrote $played bytes to the device, fewer than the $bytes of the sound"

if [ "$failed" -ne 0 ]; then
  echo "check_package: $deb FAILED" >&2
  exit 1
fi
echo "check_package: $deb passed ($(du -k "$deb" | cut -f1) KiB)"
