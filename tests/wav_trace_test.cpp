#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "scale_notes.hpp"
#include "support/child.hpp"
#include "support/pitch.hpp"
#include "support/wav.hpp"
#include "traces/wav_trace.hpp"

using namespace std::chrono_literals;

TEST(WavTrace, KilledMidNoteLeavesAPlayableFileInTune) {
    const std::string path = testing_support::scratchPath("killed.wav");
    testing_support::RunOptions options;
    options.argv = testing_support::programCommand(SCALE_PROGRAM);
    options.env = {"GPIO_BACKEND=sim", "GPIO_TRACE=" + path};
    options.unset = {"GPIO_CHIP"};
    // Until the file holds four notes and half of the fifth (16-bit mono
    // samples), however long the program takes to start.
    options.limit = 60s;
    options.done = [&] {
        std::error_code unknown;
        const auto bytes = std::filesystem::file_size(path, unknown);
        return !unknown && bytes >= 44 + 2 * gpio::WavTrace::kSampleRate * 5 / 2;
    };
    const auto result = testing_support::run(options);
    ASSERT_TRUE(result.killed);

    const auto wav = testing_support::readWav(path);
    std::remove(path.c_str());
    ASSERT_TRUE(wav.valid) << wav.problem;
    ASSERT_EQ(wav.sampleRate, 48000);
    // The notes as heard in the file, wherever they begin.
    const auto notes =
        testing_support::notes(testing_support::upwardCrossings(wav, 0, wav.samples.size()), 100.0);
    SCOPED_TRACE("notes in the file: " + testing_support::describe(notes));
    ASSERT_GE(notes.size(), 4u);
    for (std::size_t note = 0; note < 4; ++note)
        EXPECT_NEAR(notes[note].hz, kScaleHz[note], kScaleHz[note] * 0.005) << "note " << note;
}

TEST(WavTrace, SampleArithmeticHoldsForTenYears) {
    constexpr std::int64_t kTenYears = 10LL * 365 * 24 * 3600;
    EXPECT_EQ(gpio::WavTrace::sampleAt(std::chrono::seconds(kTenYears) + 1ms), kTenYears * 48000 + 48);
}

// A sound server that falls behind inserts a moment of silence, which moves
// every later sample: heard as a click, not as a lower note.
TEST(HeardPitch, AGapInsideANoteIsAClickNotALowerPitch) {
    std::vector<long long> risingUs;
    for (long long i = 0; i < 130; ++i) risingUs.push_back(i * 1'000'000 / 262 + (i >= 65 ? 1500 : 0));
    EXPECT_NEAR(heard::pitchHz(risingUs), 262.0, 262 * 0.0005);
}
