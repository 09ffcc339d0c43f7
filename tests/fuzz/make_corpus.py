#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/NAME, one folder per target.

Everything is made here from fixed seeds: small WAV files of every format the reader takes and
a table of malformed ones, settings files, Ogg files encoded by oggenc (vorbis-tools) from WAV
files made here, and byte strings for the mixer. Run it again after changing it; it replaces
the folders it writes.
"""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def chunk(code, body, declared=None):
    size = len(body) if declared is None else declared
    pad = b"\0" if len(body) % 2 else b""
    return code + struct.pack("<I", size) + body + pad


def fmt_body(tag, channels, rate, bits, extension=None):
    align = channels * bits // 8
    body = struct.pack("<HHIIHH", tag, channels, rate, (rate * align) & 0xFFFFFFFF, align, bits)
    if extension is not None:
        body += struct.pack("<H", len(extension)) + extension
    return body


def riff(chunks, declared=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if declared is None else declared) + body


def noise(frames, channels, bits, seed):
    rng = random.Random(seed)
    if bits == 8:
        return bytes(rng.randrange(256) for _ in range(frames * channels))
    return b"".join(struct.pack("<h", rng.randrange(-32768, 32768))
                    for _ in range(frames * channels))


def wav(channels, rate, bits, data):
    return riff([chunk(b"fmt ", fmt_body(1, channels, rate, bits)), chunk(b"data", data)])


def wav_inputs():
    inputs = {}
    for channels in (1, 2):
        for bits in (8, 16):
            for rate in (8000, 44100):
                name = f"pcm_{channels}ch_{bits}bit_{rate}"
                inputs[name] = wav(channels, rate, bits, noise(64, channels, bits, rate + bits))
    data = noise(32, 2, 16, 7)
    fmt = chunk(b"fmt ", fmt_body(1, 2, 22050, 16))
    inputs["list_chunk_before_data"] = riff([fmt, chunk(b"LIST", b"INFOISFT\x05\0\0\0abcd\0"),
                                            chunk(b"data", data)])
    inputs["odd_chunk_with_pad"] = riff([fmt, chunk(b"junk", b"abc"), chunk(b"data", data)])
    inputs["format_with_extension"] = riff([chunk(b"fmt ", fmt_body(1, 1, 11025, 8, b"")),
                                           chunk(b"data", noise(40, 1, 8, 3))])
    inputs["odd_data_size_16bit"] = wav(1, 16000, 16, noise(20, 1, 16, 4) + b"\x7f")
    inputs["empty_data"] = wav(2, 44100, 16, b"")
    inputs["rate_zero"] = wav(1, 0, 16, noise(16, 1, 16, 5))
    inputs["rate_huge"] = wav(2, 0xFFFFFFFF, 8, noise(16, 2, 8, 6))
    inputs["data_larger_than_file"] = riff([fmt, chunk(b"data", data, declared=0x7FFFFFF0)])
    inputs["chunk_size_past_end"] = riff([fmt, chunk(b"junk", b"ab", declared=0xFFFFFFFF),
                                         chunk(b"data", data)])
    inputs["no_data_chunk"] = riff([fmt, chunk(b"LIST", b"INFO")])
    inputs["tag_extensible"] = riff([chunk(b"fmt ", fmt_body(0xFFFE, 2, 44100, 16, b"\0" * 22)),
                                    chunk(b"data", data)])
    inputs["three_channels"] = riff([chunk(b"fmt ", fmt_body(1, 3, 44100, 16)),
                                    chunk(b"data", noise(8, 3, 16, 8))])
    inputs["24_bit"] = riff([chunk(b"fmt ", fmt_body(1, 1, 44100, 24)),
                            chunk(b"data", b"\0" * 30)])
    inputs["format_cut_short"] = wav(1, 8000, 8, b"")[:30]
    inputs["header_only"] = b"RIFF\x04\0\0\0WAVE"
    inputs["not_riff"] = b"RIFX" + wav(1, 8000, 8, b"\x80" * 8)[4:]
    inputs["empty"] = b""
    return inputs


def wav_to_ogg_inputs():
    inputs = {}
    for channels, bits, rate, frames in ((1, 8, 8000, 1), (2, 16, 44100, 0),
                                         (1, 16, 22050, 300), (2, 8, 48000, 1500),
                                         (2, 16, 96000, 700), (1, 16, 44100, 4096)):
        name = f"{channels}ch_{bits}bit_{rate}_{frames}frames"
        inputs[name] = wav(channels, rate, bits, noise(frames, channels, bits, frames))
    inputs["rate_one"] = wav(1, 1, 16, noise(50, 1, 16, 9))
    inputs["rate_zero"] = wav(2, 0, 16, noise(50, 2, 16, 10))
    inputs["odd_data_size"] = wav(2, 32000, 16, noise(101, 2, 16, 11) + b"\x01\x02\x03")
    return inputs


def config(quality_bits, policy):
    return b"Velmorandquist20080322\0" + struct.pack("<Ii", quality_bits, policy)


def config_inputs():
    signature = b"Velmorandquist20080322\0"
    return {
        "quality_0_5_skip": config(0x3F000000, 1),
        "quality_1_0_ask": config(0x3F800000, 2),
        "quality_0_1_overwrite": config(0x3DCCCCCD, 0),
        "policy_out_of_range": config(0x3F19999A, 99),
        "policy_negative": config(0x3F4CCCCD, -1),
        "quality_nan": config(0x7FC00001, 2),
        "quality_negative_infinity": config(0xFF800000, 0),
        "trailing_bytes": config(0x3E99999A, 1) + b"more after the record",
        "one_byte_short": config(0x3F000000, 1)[:-1],
        "signature_only": signature,
        "signature_without_zero": b"Velmorandquist20080322" + b"X" + struct.pack("<Ii", 0x3F000000, 1),
        "other_signature": b"Velmorandquist20080321\0" + struct.pack("<Ii", 0x3F000000, 1),
        "empty": b"",
    }


def oggenc(wav_bytes, folder, name, extra=()):
    source = os.path.join(folder, name + ".wav")
    target = os.path.join(folder, name + ".ogg")
    with open(source, "wb") as file:
        file.write(wav_bytes)
    # A fixed serial number, so that the same script gives the same files.
    subprocess.run(["oggenc", "-Q", "-q", "0", "-s", "7", *extra, "-o", target, source],
                   check=True)
    with open(target, "rb") as file:
        return file.read()


def ogg_inputs():
    inputs = {}
    with tempfile.TemporaryDirectory() as folder:
        for channels, rate, frames in ((1, 8000, 400), (2, 44100, 2000), (2, 22050, 0),
                                       (3, 44100, 300), (6, 48000, 300), (8, 44100, 200)):
            name = f"{channels}ch_{rate}_{frames}frames"
            inputs[name] = oggenc(wav(channels, rate, 16, noise(frames, channels, 16, rate)),
                                  folder, name)
        mono = oggenc(wav(1, 11025, 16, noise(500, 1, 16, 1)), folder, "link_mono")
        stereo = inputs["2ch_44100_2000frames"]
        inputs["chained_same_format"] = stereo + stereo
        inputs["chained_other_format"] = stereo + mono
        inputs["cut_short"] = stereo[: len(stereo) * 2 // 3]
        inputs["headers_only"] = stereo[:4096]
        damaged = bytearray(stereo)
        for offset in range(len(damaged) - 600, len(damaged), 97):
            damaged[offset] ^= 0x5A
        inputs["damaged_audio_pages"] = bytes(damaged)
    inputs["not_ogg"] = wav(2, 44100, 16, noise(16, 2, 16, 2))
    inputs["empty"] = b""
    return inputs


def mixer_input(channels, rate, bits, count, operations):
    return struct.pack("<BHBB", channels, rate, bits, count) + b"".join(operations)


def start(frames, sample):
    """A voice of frames frames, every sample the given value."""
    return struct.pack("<BH", 0, frames) + struct.pack("<h", sample) * (2 * frames)


def start_noise(frames, seed):
    return struct.pack("<BH", 0, frames) + noise(frames, 2, 16, seed)


def stop(index, release):
    return struct.pack("<BB", 1, index << 1 | int(release))


def position(index):
    return struct.pack("<BB", 2, index)


def mix(frames, fill, frame_bytes):
    return struct.pack("<BH", 3, frames) + bytes([fill]) * (frames * frame_bytes)


def mixer_inputs():
    loud = [start(300, 32767), start(300, 32767), start(300, -32768)]
    # Format bytes: channels, then the rate, then 1 for 16 bits or 0 for 8, then the slots.
    return {
        "stereo16_two_voices": mixer_input(2, 44100, 1, 4, [
            start_noise(200, 1), start_noise(100, 2), mix(64, 0, 4), position(0),
            stop(1, False), mix(300, 0, 4), position(1)]),
        "stereo16_loud_voices_clamp": mixer_input(2, 44100, 1, 4, loud + [mix(128, 0x7F, 4)]),
        "mono8_loud_voices_clamp": mixer_input(1, 22050, 0, 3, loud + [mix(128, 0xFF, 1)]),
        "mono16_release_while_mixing": mixer_input(1, 11025, 1, 2, [
            start_noise(400, 3), mix(20, 0, 2), stop(0, True), position(0), mix(20, 0, 2)]),
        "stereo8_slots_full": mixer_input(2, 8000, 0, 1, [
            start_noise(50, 4), start_noise(50, 5), mix(10, 0x80, 2), stop(0, False),
            mix(40, 0x80, 2)]),
        "lowest_rate": mixer_input(2, 1, 1, 2, [start_noise(100, 6), mix(3, 0, 4)]),
        "empty_voice": mixer_input(2, 44100, 1, 2, [start(0, 0), mix(4, 0, 4), position(0)]),
        "rate_above_voice_rate": mixer_input(2, 48000, 1, 2, [mix(8, 1, 4)]),
        "three_channels": mixer_input(3, 44100, 1, 2, [mix(8, 1, 6)]),
        "no_slots": mixer_input(2, 44100, 1, 0, [mix(8, 1, 4)]),
        "empty": b"",
    }


def write_folder(name, inputs):
    """Writes the folder anew, but keeps the inputs that fuzzing found (found-*): each stands
    for a fault that was mended and must stay mended."""
    folder = os.path.join(CORPUS, name)
    os.makedirs(folder, exist_ok=True)
    for entry in os.listdir(folder):
        if not entry.startswith("found-"):
            os.remove(os.path.join(folder, entry))
    for input_name, data in inputs.items():
        with open(os.path.join(folder, input_name), "wb") as file:
            file.write(data)


def main():
    if shutil.which("oggenc") is None:
        sys.exit("make_corpus.py: oggenc (vorbis-tools) is needed for the Ogg inputs")
    write_folder("wav_reader_fuzz", wav_inputs())
    write_folder("wav_to_ogg_fuzz", wav_to_ogg_inputs())
    write_folder("config_file_fuzz", config_inputs())
    write_folder("ogg_loader_fuzz", ogg_inputs())
    write_folder("voice_mixer_fuzz", mixer_inputs())


if __name__ == "__main__":
    main()
