#include "batch/ogg_encoder.h"

#include <vorbis/vorbisenc.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <vector>

#include "batch/wav_reader.h"
#include "platform/failure_reason.h"
#include "platform/replacement_file.h"

namespace {

constexpr uint32_t kPieceBytes = 1024;
constexpr int kAnalysisFrames = 1024;
constexpr int kStreamSerial = 1;

struct VorbisEncoding {
    vorbis_info info;
    vorbis_comment comment;
    vorbis_dsp_state dsp;
    vorbis_block block;
    ogg_stream_state stream;
};

// Where the pages go: a file, or bytes in memory; both get the very same bytes.
struct PageSink {
    FILE* file = nullptr;
    std::vector<uint8_t>* bytes = nullptr;
    bool failed = false;
    int error = 0;  // the system's reason for the write that failed
};

bool AppendBytes(std::vector<uint8_t>& bytes, const unsigned char* data, size_t length) {
    try {
        bytes.insert(bytes.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

bool WritePage(PageSink& sink, const ogg_page& page) {
    const size_t headerLength = static_cast<size_t>(page.header_len);
    const size_t bodyLength = static_cast<size_t>(page.body_len);
    if (sink.bytes != nullptr) {
        if (AppendBytes(*sink.bytes, page.header, headerLength) &&
            AppendBytes(*sink.bytes, page.body, bodyLength)) {
            return true;
        }
        sink.failed = true;
        sink.error = ENOMEM;
        return false;
    }
    errno = 0;
    if (std::fwrite(page.header, 1, headerLength, sink.file) == headerLength &&
        std::fwrite(page.body, 1, bodyLength, sink.file) == bodyLength) {
        return true;
    }
    sink.failed = true;
    sink.error = errno;
    return false;
}

// The three header packets, flushed onto pages of their own so that audio starts on a fresh
// page.
bool WriteHeaderPages(VorbisEncoding& encoding, PageSink& sink) {
    ogg_packet identification;
    ogg_packet comments;
    ogg_packet codebooks;
    if (vorbis_analysis_headerout(&encoding.dsp, &encoding.comment, &identification, &comments,
                                  &codebooks) != 0 ||
        ogg_stream_packetin(&encoding.stream, &identification) != 0 ||
        ogg_stream_packetin(&encoding.stream, &comments) != 0 ||
        ogg_stream_packetin(&encoding.stream, &codebooks) != 0) {
        return false;
    }
    ogg_page page;
    while (ogg_stream_flush(&encoding.stream, &page) != 0) {
        if (!WritePage(sink, page)) {
            return false;
        }
    }
    return true;
}

// Takes every block libvorbis has ready and writes the pages that complete.
bool DrainEncoder(VorbisEncoding& encoding, PageSink& sink, bool& endOfStream) {
    while (vorbis_analysis_blockout(&encoding.dsp, &encoding.block) == 1) {
        vorbis_analysis(&encoding.block, nullptr);
        vorbis_bitrate_addblock(&encoding.block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&encoding.dsp, &packet) != 0) {
            if (ogg_stream_packetin(&encoding.stream, &packet) != 0) {
                return false;
            }
            ogg_page page;
            while (!endOfStream && ogg_stream_pageout(&encoding.stream, &page) != 0) {
                if (!WritePage(sink, page)) {
                    return false;
                }
                endOfStream = ogg_page_eos(&page) != 0;
            }
        }
    }
    return true;
}

// Scaling by 2^-15 gives exactly the floats that dividing by 32768 gives.
constexpr float kSampleScale = 1.0f / 32768.0f;

// Mono and stereo have loops of their own: with the channel count known, a frame takes a few
// instructions instead of a loop of its own.
void Deinterleave(const int16_t* samples, uint32_t frames, uint32_t channels, float** buffer) {
    if (channels == 1) {
        float* mono = buffer[0];
        for (uint32_t j = 0; j < frames; ++j) {
            mono[j] = samples[j] * kSampleScale;
        }
        return;
    }
    if (channels == 2) {
        float* left = buffer[0];
        float* right = buffer[1];
        for (uint32_t j = 0; j < frames; ++j) {
            left[j] = samples[2 * j] * kSampleScale;
            right[j] = samples[2 * j + 1] * kSampleScale;
        }
        return;
    }
    for (uint32_t j = 0; j < frames; ++j) {
        for (uint32_t c = 0; c < channels; ++c) {
            buffer[c][j] = samples[j * channels + c] * kSampleScale;
        }
    }
}

bool FeedSound(VorbisEncoding& encoding, PageSink& sink, PcmSound& sound,
               const std::atomic<bool>& stop, std::atomic<int32_t>& percent,
               OggEncodeFailure& failure) {
    int16_t sampleBuffer[kPieceBytes / sizeof(int16_t)];
    const uint32_t channels = static_cast<uint32_t>(sound.channels);
    bool endOfStream = false;
    bool inputEnded = false;
    while (!endOfStream) {
        // Telling libvorbis twice that the input has ended would extrapolate the end again;
        // a stream that did not end after the first time is broken.
        if (inputEnded) {
            return false;
        }
        if (stop.load(std::memory_order_relaxed)) {
            failure.fault = OggFault::Stopped;
            return false;
        }
        const uint32_t n = PullSamples16(sound, kPieceBytes, sampleBuffer);
        percent.store(ComputeEncodePercent(sound), std::memory_order_relaxed);
        if (n == 0) {
            vorbis_analysis_wrote(&encoding.dsp, 0);
            inputEnded = true;
        } else {
            float** buffer = vorbis_analysis_buffer(&encoding.dsp, kAnalysisFrames);
            if (buffer == nullptr) {
                return false;
            }
            // Bytes after the last whole frame exist only at the end of an odd-sized data
            // chunk; they are dropped, and a piece without a whole frame ends the input.
            const uint32_t frames = n / (2 * channels);
            Deinterleave(sampleBuffer, frames, channels, buffer);
            vorbis_analysis_wrote(&encoding.dsp, static_cast<int>(frames));
            inputEnded = frames == 0;
        }
        if (!DrainEncoder(encoding, sink, endOfStream)) {
            return false;
        }
    }
    return true;
}

// Sets up libvorbis and libogg, writes the whole stream to sink and releases the library
// state again, in reverse order of creation, on every way out.
bool EncodeIntoSink(PageSink& sink, PcmSound& sound, float quality, const std::atomic<bool>& stop,
                    std::atomic<int32_t>& percent, OggEncodeFailure& failure) {
    VorbisEncoding encoding{};
    vorbis_info_init(&encoding.info);
    // On a refusal libvorbis has already released the info; clearing it again is harmless.
    bool encoded =
        vorbis_encode_init_vbr(&encoding.info, sound.channels, sound.samplesPerSec, quality) == 0;
    if (!encoded) {
        failure.fault = OggFault::Refused;
    } else {
        vorbis_comment_init(&encoding.comment);
        vorbis_comment_add_tag(&encoding.comment, "ENCODER", "Quillbarrow.exe");
        encoded = vorbis_analysis_init(&encoding.dsp, &encoding.info) == 0;
        vorbis_block_init(&encoding.dsp, &encoding.block);
        encoded = ogg_stream_init(&encoding.stream, kStreamSerial) == 0 && encoded;
        encoded = encoded && WriteHeaderPages(encoding, sink) &&
                  FeedSound(encoding, sink, sound, stop, percent, failure);
        ogg_stream_clear(&encoding.stream);
        vorbis_block_clear(&encoding.block);
        vorbis_dsp_clear(&encoding.dsp);
        vorbis_comment_clear(&encoding.comment);
    }
    vorbis_info_clear(&encoding.info);
    if (!encoded && failure.fault == OggFault::None) {
        failure.fault = sink.failed ? OggFault::CannotWrite : OggFault::EncoderFailed;
        failure.error = sink.failed ? sink.error : 0;
    }
    return encoded;
}

}  // namespace

int32_t ComputeEncodePercent(const PcmSound& sound) {
    if (sound.byteCount == 0) {
        return 100;
    }
    return static_cast<int32_t>(uint64_t{sound.readPos} * 100u / sound.byteCount);
}

bool EncodeOggVorbis(const std::string& oggPath, PcmSound& sound, float quality,
                     const std::atomic<bool>& stop, std::atomic<int32_t>& percent,
                     OggEncodeFailure* failure) {
    percent.store(0, std::memory_order_relaxed);
    bool done = false;
    OggEncodeFailure why;
    ReplacementFile file;
    errno = 0;
    if (!BeginReplacement(oggPath, file)) {
        why.fault = OggFault::CannotCreate;
        why.error = errno;
    } else {
        PageSink sink;
        sink.file = file.stream;
        const bool encoded = EncodeIntoSink(sink, sound, quality, stop, percent, why);
        errno = 0;
        done = FinishReplacement(file, encoded);
        if (encoded && !done) {
            // A full disk often shows only when the last buffer is flushed at the close.
            why.fault = OggFault::CannotWrite;
            why.error = errno;
        }
    }
    percent.store(100, std::memory_order_relaxed);
    if (failure != nullptr) {
        *failure = why;
    }
    return done;
}

std::string DescribeOggFailure(const OggEncodeFailure& failure, const std::string& shownOggPath) {
    const std::string reason =
        failure.error != 0 ? FailureReasonText(failure.error) : "unknown error";
    switch (failure.fault) {
    case OggFault::None:
        return "encoded";
    case OggFault::CannotCreate:
        return "cannot create " + shownOggPath + ": " + reason;
    case OggFault::CannotWrite:
        return "cannot write " + shownOggPath + ": " + reason;
    case OggFault::Refused:
        return "the Vorbis encoder takes no such rate, channel count or quality";
    case OggFault::EncoderFailed:
        return "the Vorbis encoder failed";
    case OggFault::Stopped:
        return "stopped";
    case OggFault::ReplacesItsSource:
        return "the Ogg file would replace its own source";
    }
    return "unknown fault";
}

bool EncodeOggVorbisToMemory(PcmSound& sound, float quality, const std::atomic<bool>& stop,
                             std::atomic<int32_t>& percent, std::vector<uint8_t>& ogg,
                             OggEncodeFailure* failure) {
    percent.store(0, std::memory_order_relaxed);
    ogg.clear();
    OggEncodeFailure why;
    PageSink sink;
    sink.bytes = &ogg;
    const bool done = EncodeIntoSink(sink, sound, quality, stop, percent, why);
    if (!done) {
        ogg.clear();
    }
    percent.store(100, std::memory_order_relaxed);
    if (failure != nullptr) {
        *failure = why;
    }
    return done;
}
