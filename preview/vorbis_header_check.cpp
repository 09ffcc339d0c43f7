/*
 * Replays each link's bytes, from its start up to its audio data, through separate libogg and
 * libvorbis state, so the opened decoder is only read. TryLink feeds blocks in and passes whole
 * pages to TakePage, which counts accepted headers. Only with all three does DecoderCanBeSetUp
 * run, and the first failing link ends the check.
 */
#include "preview/vorbis_header_check.h"

#include "platform/file_streams.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

namespace {

constexpr int64_t readBlockBytes = 65536;

// A link's three headers, as a decoder of our own reads them.
struct HeaderTrial {
    ogg_sync_state sync;
    ogg_stream_state stream;
    vorbis_info info;
    vorbis_comment comment;
    int headers = 0;
};

// The decoder's own set-up, on headers that it has read itself.
bool DecoderCanBeSetUp(vorbis_info& info) {
    vorbis_dsp_state decoder;
    if (vorbis_synthesis_init(&decoder, &info) != 0) {
        return false;  // the failed set-up has released what it made
    }
    // The decoder points into info, so it goes before the caller clears info.
    vorbis_dsp_clear(&decoder);
    return true;
}

// Takes the packets of the page's stream; false once a header is refused.
bool TakePage(HeaderTrial& trial, ogg_page& page) {
    if (ogg_stream_pagein(&trial.stream, &page) != 0) {
        return true;  // a page of another stream
    }
    ogg_packet packet;
    int got;
    // 0 means the packet needs another page; a negative result is a gap, which among headers
    // counts as a refusal.
    while (trial.headers < 3 && (got = ogg_stream_packetout(&trial.stream, &packet)) != 0) {
        if (got < 0 || vorbis_synthesis_headerin(&trial.info, &trial.comment, &packet) != 0) {
            return false;
        }
        ++trial.headers;
    }
    return true;
}

bool TryLink(HeaderTrial& trial, FILE* file, int64_t begin, int64_t end) {
    // A range of 100000 bytes is read as 65536, then 34464, unless the third header comes sooner.
    for (int64_t at = begin; at < end && trial.headers < 3;) {
        const int64_t want = end - at < readBlockBytes ? end - at : readBlockBytes;
        char* buffer = ogg_sync_buffer(&trial.sync, static_cast<long>(want));
        const int64_t got = buffer != nullptr && at >= 0
                                ? ReadFileStreamAt(file, static_cast<uint64_t>(at), buffer,
                                                   static_cast<size_t>(want))
                                : -1;
        // Without new bytes the loop could not advance, so an empty read fails the link.
        if (got <= 0) {
            return false;
        }
        ogg_sync_wrote(&trial.sync, static_cast<long>(got));
        at += got;
        ogg_page page;
        int found;
        // A negative result means bytes were skipped in search of a page; the loop simply asks
        // again.
        while (trial.headers < 3 && (found = ogg_sync_pageout(&trial.sync, &page)) != 0) {
            if (found > 0 && !TakePage(trial, page)) {
                return false;
            }
        }
    }
    return trial.headers == 3 && DecoderCanBeSetUp(trial.info);
}

}  // namespace

bool VorbisLinksCanBeDecoded(const OggVorbis_File& decoder, FILE* file) {
    // Without these tables there is no range to reread.
    if (decoder.seekable == 0 || decoder.offsets == nullptr || decoder.dataoffsets == nullptr ||
        decoder.serialnos == nullptr) {
        return false;
    }
    for (int link = 0; link < decoder.links; ++link) {
        HeaderTrial trial;
        ogg_sync_init(&trial.sync);
        ogg_stream_init(&trial.stream, static_cast<int>(decoder.serialnos[link]));
        vorbis_info_init(&trial.info);
        vorbis_comment_init(&trial.comment);
        const bool decodable =
            TryLink(trial, file, decoder.offsets[link], decoder.dataoffsets[link]);
        // Released before the result is tested, so a failed link leaks nothing.
        vorbis_comment_clear(&trial.comment);
        vorbis_info_clear(&trial.info);
        ogg_stream_clear(&trial.stream);
        ogg_sync_clear(&trial.sync);
        if (!decodable) {
            return false;
        }
    }
    return true;
}
