// The real sound output on Windows, through DirectSound and the system's default device.
//
// The device plays a looping buffer of the ring's size, in the ring's format; a thread of the
// backend copies each next half of the ring into the half of that buffer the device is not
// playing, whenever the device enters a half. The ring's play position therefore runs up to one
// half ahead of what is heard, and a stop lets the device play out the half it has taken last,
// so that the end of a sound is never cut off. Sound shared with other programs is mixed by
// the system; the device is opened for the window handed to OpenSoundRing, or for the desktop
// when none is, and goes on playing while another program's window is active. An open that
// fails at any step (no device, or under Wine no sound server) tells "no sound output", the
// step, and the system's code in hex with its text.
#pragma once

#include "platform/sound_output.h"

const SoundBackend& DirectSoundBackend();
