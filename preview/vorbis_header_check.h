// A trial of an Ogg Vorbis file's headers before the decoder is trusted with its audio.
#pragma once

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <cstdio>

// For every link of an opened, seekable file: reads the link's header pages again from file, at
// their offsets and without moving the stream (so the decoder's own reading never notices),
// and sets up a decoder for them on its own, once. False when that fails for any link.
//
// Why: when that set-up fails, vorbisfile (1.3.7) tries again on the next read, and the second
// try takes the codebooks that the first left half made; decoding then divides by a codebook
// dimension of 0 and the whole program ends with SIGFPE. A file that fails the trial is
// refused before any audio is decoded.
bool VorbisLinksCanBeDecoded(const OggVorbis_File& decoder, FILE* file);
