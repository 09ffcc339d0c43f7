# Sourced by the benchmarks: make_wav PATH CHANNELS BITS SECONDS writes a 44.1 kHz PCM WAV file
# of noise from the kernel, the same work for every encoder and no help from silence.

# Little-endian bytes of a number, as printf escapes.
le() {
  local value=$1 count=$2 out="" i
  for ((i = 0; i < count; i++)); do
    out+=$(printf '\\x%02x' $(((value >> (8 * i)) & 255)))
  done
  printf '%s' "$out"
}

make_wav() {
  make_wav_frames "$1" "$2" "$3" $((44100 * $4))
}

# make_wav_frames PATH CHANNELS BITS FRAMES: the same, FRAMES frames long (2205 for 50 ms).
make_wav_frames() {
  local path=$1 channels=$2 bits=$3 frames=$4 rate=44100
  local align=$((channels * bits / 8))
  local bytes=$((frames * align))
  {
    printf "RIFF$(le $((36 + bytes)) 4)WAVEfmt $(le 16 4)$(le 1 2)$(le "$channels" 2)"
    printf "$(le $rate 4)$(le $((rate * align)) 4)$(le $align 2)$(le "$bits" 2)"
    printf "data$(le $bytes 4)"
    head -c "$bytes" /dev/urandom
  } >"$path"
}
