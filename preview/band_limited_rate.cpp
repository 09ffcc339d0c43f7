/*
 * Converts a 16-bit stereo sound to another rate with one libsoxr call. The result goes to a block
 * of its own, and only after the resampler succeeded is the old block freed and the sound's fields
 * rewritten, so a failure leaves the sound whole. Pointers borrowed from sound.data before a
 * conversion, as an AbSwitch holds them, are invalid after it.
 */
#include "preview/band_limited_rate.h"

#include "platform/sample_memory.h"
#include "preview/soxr_functions.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

bool ResampleBandLimited(PcmSound& sound, uint32_t target, std::string& reason) {
    if (sound.channels != 2 || sound.bitsPerSample != 16 || sound.samplesPerSec == 0 ||
        target == 0) {
        reason = "only sounds of two 16-bit channels are resampled";
        return false;
    }
    if (sound.samplesPerSec == target) {
        return true;
    }
    // In double, as the product can pass 32 bits: 1000 frames from 44100 to 48000 Hz are 1088.4,
    // so 1088.
    const double frames =
        std::round(static_cast<double>(sound.frameCount) * target / sound.samplesPerSec);
    // The byte count is 32-bit, and positions in the listening stream signed 32-bit.
    if (frames * 4 > static_cast<double>(std::numeric_limits<uint32_t>::max()) ||
        frames > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        reason = "too long to resample to " + std::to_string(target) + " Hz";
        return false;
    }
    const SoxrFunctions& soxr = Soxr();
    if (!soxr.loaded) {
        reason = soxr.failure;
        return false;
    }
    const size_t outFrames = static_cast<size_t>(frames);
    uint8_t* out = AllocSampleBlock(uint64_t{outFrames} * 4);
    // A null block is no failure when there are no frames to hold.
    if (out == nullptr && outFrames != 0) {
        reason = "not enough memory to resample";
        return false;
    }
    // No dither: the same input gives the same output, so that two equal files stay equal.
    const soxr_io_spec_t io = soxr.ioSpec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_io_spec_t plain = io;
    plain.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr.qualitySpec(SOXR_VHQ, 0);
    size_t done = 0;
    // Both lengths are frames, not bytes or single samples; done receives the frames written.
    const soxr_error_t error =
        soxr.oneshot(sound.samplesPerSec, target, 2, sound.data, sound.frameCount, nullptr, out,
                     outFrames, &done, &plain, &quality, nullptr);
    if (error != nullptr) {
        FreeSampleBlock(out);
        reason = std::string("the resampler failed: ") + error;
        return false;
    }
    // What the resampler's flush fell short of stays silent.
    if (done < outFrames) {
        std::memset(out + done * 4, 0, (outFrames - done) * 4);
    }
    FreeSampleBlock(sound.data);
    sound.data = out;
    sound.samplesPerSec = target;
    // The limits checked above make these casts exact.
    sound.frameCount = static_cast<uint32_t>(outFrames);
    sound.byteCount = static_cast<uint32_t>(outFrames * 4);
    sound.readPos = 0;
    return true;
}
