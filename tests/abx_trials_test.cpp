// The blind test's draws, its score against guessing, the rule that an answer counts only
// once X was heard, and the record of a run; SHA-256 for the files it names.

#include "preview/ab_switch.h"
#include "preview/abx_trials.h"
#include "preview/sha256.h"
#include "tests/support/json_value.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

namespace {

std::string Letters(const std::vector<int32_t>& sides) {
    std::string text;
    for (int32_t side : sides) {
        text += side == SideA ? 'A' : side == SideB ? 'B' : '?';
    }
    return text;
}

TEST(AbxTrialsTest, GuessProbabilityMatchesExactBinomialTails) {
    struct Case {
        int32_t correct;
        int32_t trials;
        double exact;  // the tail summed by hand, over 2^trials
        const char* text;
    };
    const Case cases[] = {
        {12, 16, 2517.0 / 65536.0, "0.0384"},
        {16, 16, 1.0 / 65536.0, "1.53e-05"},
        {60, 60, std::ldexp(1.0, -60), "8.67e-19"},
        {14, 16, 137.0 / 65536.0, "0.00209"},
        {20, 20, std::ldexp(1.0, -20), "9.54e-07"},
        {13, 14, 15.0 / 16384.0, "0.000916"},
        {6, 6, 1.0 / 64.0, "0.0156"},
        {8, 16, 39203.0 / 65536.0, "0.598"},
        {0, 16, 1.0, "1.00"},
        {1, 1, 0.5, "0.500"},
        {9, 10, 11.0 / 1024.0, "0.0107"},
    };
    for (const Case& c : cases) {
        const double p = GuessProbability(c.correct, c.trials);
        EXPECT_NEAR(p, c.exact, c.exact * 1e-9) << c.correct << "/" << c.trials;
        EXPECT_EQ(ProbabilityText(p), c.text) << c.correct << "/" << c.trials;
    }
    // Many trials: neither the terms nor the sum overflow.
    EXPECT_NEAR(GuessProbability(500, 1000), 0.5126125091, 1e-6);
    EXPECT_GT(GuessProbability(1000, 1000), 0.0);
    // Never zero unless it is: below what a double holds, the text comes from the logarithm.
    EXPECT_EQ(GuessProbabilityText(1000, 1000), "9.33e-302");
    EXPECT_EQ(GuessProbabilityText(10000, 10000), "5.01e-3011");
    EXPECT_EQ(GuessProbabilityText(0, 16), "1.00");
    EXPECT_EQ(GuessProbabilityText(60, 60), "8.67e-19");
    EXPECT_EQ(ProbabilityText(0.0), "0.00");
    EXPECT_EQ(ProbabilityText(0.00009996), "0.000100");
}

// Frames at the voice rate.
constexpr uint64_t second = 44100;

TEST(AbxTrialsTest, AnAnswerCountsOnlyOnceXWasHeardAndCanBeTakenBack) {
    AbxRun run;
    ASSERT_TRUE(StartAbxRun(run, 5, true, 42, false, 100.0));
    // Seed 42 begins B A A A A.
    ASSERT_EQ(run.trials[0].x, SideB);
    EXPECT_EQ(AbxSelectedSide(run, 'x'), SideB);
    EXPECT_EQ(AbxSelectedSide(run, 'a'), SideA);

    // Nothing heard yet, then A alone: refused.
    EXPECT_EQ(AnswerAbx(run, SideB, 100.5, 0), AnswerRefused);
    NoteAbxSelection(run, 'a', 1, 0, true);
    NoteAbxHeard(run, 1, 1000);
    EXPECT_EQ(AnswerAbx(run, SideB, 101.0, 3 * second), AnswerRefused);
    // X selected, but its crossfade not heard yet: the time does not count.
    NoteAbxSelection(run, 'x', 2, 3 * second, true);
    NoteAbxHeard(run, 1, 3 * second + 1000);
    EXPECT_FALSE(AbxXHeard(run, 4 * second));
    // Heard from 4 s on: not yet at 4.4 s, enough at 4.5 s.
    NoteAbxHeard(run, 2, 4 * second);
    EXPECT_EQ(AnswerAbx(run, SideB, 102.0, 4 * second + second * 4 / 10), AnswerRefused);
    // Left for A and back: the two stretches of X add up.
    NoteAbxSelection(run, 'a', 3, 4 * second + second * 3 / 10, true);
    NoteAbxSelection(run, 'x', 4, 5 * second, true);
    NoteAbxHeard(run, 4, 5 * second);
    EXPECT_FALSE(AbxXHeard(run, 5 * second + second / 10));
    EXPECT_TRUE(AbxXHeard(run, 5 * second + second / 5));
    EXPECT_EQ(AnswerAbx(run, SideB, 103.0, 5 * second + second / 5), AnswerTaken);
    EXPECT_EQ(AbxCorrect(run), 1);
    EXPECT_EQ(run.trials[0].selections, "axax");
    EXPECT_DOUBLE_EQ(run.trials[0].seconds, 3.0);

    // The next trial starts unheard, even on X: a repeat of the key would not answer it.
    NoteAbxSelection(run, 'x', 5, 6 * second, false);
    EXPECT_EQ(AnswerAbx(run, SideB, 103.1, 6 * second), AnswerRefused);
    NoteAbxHeard(run, 5, 6 * second);
    EXPECT_EQ(AnswerAbx(run, SideB, 104.0, 7 * second), AnswerTaken);  // wrong: X is A
    EXPECT_EQ(AbxCorrect(run), 1);
    EXPECT_EQ(run.trials[1].selections, "");

    // Taken back: the score moves back, the trial's time runs on, and it stays heard.
    ASSERT_TRUE(UndoAbxAnswer(run, 110.0));
    EXPECT_EQ(run.current, 1u);
    EXPECT_EQ(run.trials[1].answer, -1);
    EXPECT_TRUE(AbxXHeard(run, 7 * second));
    EXPECT_EQ(AnswerAbx(run, SideA, 112.0, 7 * second), AnswerTaken);
    EXPECT_EQ(AbxCorrect(run), 2);
    EXPECT_DOUBLE_EQ(run.trials[1].seconds, 3.0);
    ASSERT_TRUE(UndoAbxAnswer(run, 113.0));
    ASSERT_TRUE(UndoAbxAnswer(run, 113.0));
    EXPECT_FALSE(UndoAbxAnswer(run, 113.0));
    EXPECT_EQ(AbxCorrect(run), 0);
}

TEST(AbxTrialsTest, TheRecordIsOneJsonLineWithEveryTrial) {
    AbxRun run;
    ASSERT_TRUE(StartAbxRun(run, 5, true, 7, false, 0.0));
    for (int i = 0; i < 3; ++i) {
        NoteAbxSelection(run, 'x', i + 1, 0, true);
        NoteAbxHeard(run, i + 1, 0);
        ASSERT_EQ(AnswerAbx(run, run.trials[run.current].x, 1.25 * (i + 1), second),
                  AnswerTaken);
    }
    AbxLogFile a{"/music/sound \"one\".wav", 1234, std::string(64, 'a')};
    AbxLogFile b{std::string("/music/caf\xC3\xA9\xFF\n.ogg"), 99, std::string(64, 'b')};
    const std::string line = AbxLogLine(run, a, b, "2026-12-25T22:00:00Z");
    EXPECT_EQ(line.find('\n'), std::string::npos);
    fixture::JsonValue record;
    std::string error;
    ASSERT_TRUE(fixture::ParseJson(line, record, error)) << error << "\n" << line;
    EXPECT_EQ(record["date"].text, "2026-12-25T22:00:00Z");
    EXPECT_EQ(record["a"]["path"].text, a.path);
    EXPECT_EQ(record["a"]["bytes"].number, 1234);
    EXPECT_EQ(record["a"]["sha256"].text, a.sha256);
    // Valid UTF-8 as it is; a byte that is not, as its \xHH.
    EXPECT_EQ(record["b"]["path"].text, "/music/caf\xC3\xA9\\xFF\n.ogg");
    EXPECT_EQ(record["trials"].number, 5);
    EXPECT_EQ(record["seed"].number, 7);
    EXPECT_FALSE(record["practice"].boolean);
    EXPECT_FALSE(record["finished"].boolean);
    ASSERT_EQ(record["answers"].items.size(), 3u);
    const fixture::JsonValue& second = record["answers"].items[1];
    EXPECT_EQ(second["x"].text, run.trials[1].x == SideA ? "A" : "B");
    EXPECT_EQ(second["answer"].text, second["x"].text);
    EXPECT_EQ(second["seconds"].text, "1.250");
    EXPECT_EQ(second["selections"].text, "x");
    EXPECT_EQ(record["answered"].number, 3);
    EXPECT_EQ(record["correct"].number, 3);
    EXPECT_EQ(record["p"].text, "0.125");

    // Unseeded and practice: the seed is "system", and no score is kept.
    AbxRun practice;
    ASSERT_TRUE(StartAbxRun(practice, 2, false, 0, true, 0.0));
    ASSERT_TRUE(fixture::ParseJson(AbxLogLine(practice, a, b, "d"), record, error)) << error;
    EXPECT_EQ(record["seed"].text, "system");
    EXPECT_TRUE(record["practice"].boolean);
    EXPECT_FALSE(record.Has("correct"));
    EXPECT_FALSE(record.Has("p"));
    EXPECT_TRUE(record["answers"].items.empty());
}

// The record's date is now in UTC, as the C library's calendar gives it.
TEST(AbxTrialsTest, TheRecordDateIsNowInUtc) {
    auto utc = [](std::time_t at) {
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&at));
        return std::string(text);
    };
    const std::time_t before = std::time(nullptr);
    const std::string date = AbxRecordDate();
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(date == utc(before) || date == utc(after)) << date;
}

TEST(Sha256Test, KnownDigestsAndFiles) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the padding takes a block of its own.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        Sha256 hash;
        StartSha256(hash);
        // In uneven pieces, across the block edges.
        for (size_t at = 0; at < c.input.size(); at += 37) {
            const size_t count = std::min<size_t>(37, c.input.size() - at);
            AddToSha256(hash, reinterpret_cast<const uint8_t*>(c.input.data()) + at, count);
        }
        EXPECT_EQ(FinishSha256(hash), c.digest) << c.input.size();
    }
    const std::string folder = fixture::MakeTempFolder();
    ASSERT_TRUE(fixture::WriteFileBytes(folder + "/abc", fixture::TextBytes("abc")));
    uint64_t bytes = 0;
    std::string digest;
    ASSERT_TRUE(HashFileSha256(folder + "/abc", bytes, digest));
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(digest, cases[1].digest);
    EXPECT_FALSE(HashFileSha256(folder + "/missing", bytes, digest));
    EXPECT_FALSE(HashFileSha256(folder, bytes, digest));
    fixture::RemoveFolder(folder);
}

TEST(AbxTrialsTest, ASeedRepeatsItsSequenceAndTheSystemDrawsBoth) {
    std::vector<int32_t> first;
    ASSERT_TRUE(DrawAbxSides(16, true, 42, first));
    // Fixed for good: tests and scripts that pass --seed rely on it.
    EXPECT_EQ(Letters(first), "BAAAABABABAABBBA");
    std::vector<int32_t> again;
    ASSERT_TRUE(DrawAbxSides(16, true, 42, again));
    EXPECT_EQ(again, first);
    std::vector<int32_t> other;
    ASSERT_TRUE(DrawAbxSides(16, true, 43, other));
    EXPECT_NE(other, first);

    // Two draws of 128 from the system's source are the same once in 2^128.
    std::vector<int32_t> drawn;
    std::vector<int32_t> drawnAgain;
    ASSERT_TRUE(DrawAbxSides(128, false, 0, drawn));
    ASSERT_TRUE(DrawAbxSides(128, false, 0, drawnAgain));
    EXPECT_NE(drawn, drawnAgain);
    const std::string letters = Letters(drawn);
    EXPECT_EQ(letters.find('?'), std::string::npos);
    EXPECT_NE(letters.find('A'), std::string::npos);
    EXPECT_NE(letters.find('B'), std::string::npos);
}

}  // namespace
