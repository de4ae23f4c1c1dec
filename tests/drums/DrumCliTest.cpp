// `sonolux --render`, `--info` and `--export-csv` of a .drum file: the real executable as a process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drums/DrumPattern.h"
#include "drums/DrumTestSupport.h"
#include "support/CommandRunner.h"

using testing_cli::runSonolux;

namespace {

class DrumCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir = "/tmp/sonolux-drumcli-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
        env = {"XDG_CONFIG_HOME=" + dir};
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
    std::vector<std::string> env;
};

// The 16-bit samples of the left channel of a WAV file (empty when it is none).
std::vector<int16_t> leftChannel(const std::string& path) {
    const std::string bytes = testing_cli::slurp(path);
    std::vector<int16_t> left;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return left;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            for (size_t i = at + 8; i + 4 <= at + 8 + size && i + 4 <= bytes.size(); i += 4) {
                int16_t sample;
                std::memcpy(&sample, bytes.data() + i, 2);
                left.push_back(sample);
            }
            return left;
        }
        at += 8 + size + (size & 1);
    }
    return left;
}

TEST_F(DrumCli, RenderedOnsetsMatchTheHits) {
    // One row, hits at 0, 750 and 1500 ms of a 2000 ms bar; two passes.
    drums::DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 8;
    p.noteDivisor = 16;
    p.addRow("Acoustic Snare");
    for (int column : {0, 3, 6}) p.toggleHit(0, column, false);
    const std::string drum = dir + "/sparse.drum", wav = dir + "/sparse.wav";
    ASSERT_TRUE(p.savePattern(drum, drums::PatternFileKind::drum));

    auto r = runSonolux(env, {"--render", drum, wav, "--passes", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int16_t> samples = leftChannel(wav);
    ASSERT_GT(samples.size(), 44100u * 3);
    // An onset: the first sample above the threshold after at least 50 ms below it.
    const int threshold = 300;
    const size_t quiet = 44100 / 20;
    std::vector<double> onsetsMs;
    size_t below = quiet;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int(samples[i])) > threshold) {
            if (below >= quiet) onsetsMs.push_back(i * 1000.0 / 44100.0);
            below = 0;
        } else {
            ++below;
        }
    }
    const std::vector<double> expected = {0, 750, 1500, 2000, 2750, 3500};
    ASSERT_EQ(onsetsMs.size(), expected.size()) << "onsets found: " << ::testing::PrintToString(onsetsMs);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(onsetsMs[i], expected[i], 5.0) << "onset " << i;

    // Default: four passes.
    r = runSonolux(env, {"--render", drum, wav});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(leftChannel(wav).size(), 44100u * 7500 / 1000);  // up to the last hit of the fourth pass
}

TEST_F(DrumCli, ARenderedGrooveIsExactlyItsPassesAndRingsOnOnlyWithTail) {
    // A 2000 ms bar whose last hit lies at 1750 ms and is released 2 ms before the end, so that
    // its sound still rings when the pattern ends.
    drums::DrumPattern p;
    p.setKit(drumtest::gmKit(), "kit");
    p.gridDivisor = 8;
    p.noteDivisor = 8;
    p.addRow("Crash Cymbal 1");
    for (int column : {0, 7}) p.toggleHit(0, column, false);
    ASSERT_EQ(drumtest::hits(p.events()).size(), 2u);
    const std::string drum = dir + "/loop.drum", wav = dir + "/loop.wav";
    ASSERT_TRUE(p.savePattern(drum, drums::PatternFileKind::drum));
    ASSERT_EQ(p.patternLength(), 2000u);

    struct Case {
        std::vector<std::string> extra;
        size_t passes;
    };
    for (const Case& c : {Case{{"--passes", "2"}, 2}, Case{{}, 4}, Case{{"--passes", "1"}, 1}}) {
        std::vector<std::string> args = {"--render", drum, wav};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = runSonolux(env, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(leftChannel(wav).size(), 44100u * 2 * c.passes) << c.passes << " passes";
    }
    // With --tail the passes are all there and whatever still sounds at the end rings on after
    // them (with the default sound nothing does: the file is then exactly as long).
    const std::vector<int16_t> plain = [&] {
        const auto plainRun = runSonolux(env, {"--render", drum, wav, "--passes", "2"});
        EXPECT_EQ(plainRun.status, 0) << plainRun.err;
        return leftChannel(wav);
    }();
    const auto r = runSonolux(env, {"--render", drum, wav, "--passes", "2", "--tail"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int16_t> tailed = leftChannel(wav);
    ASSERT_GE(tailed.size(), 44100u * 4);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), tailed.begin()));
    const auto usage = runSonolux(env, {"--help"});
    EXPECT_NE(usage.out.find("[--tail]"), std::string::npos) << usage.out;
}

TEST_F(DrumCli, BadInputIsReportedAndWritesNothing) {
    const std::string wav = dir + "/none.wav";
    auto r = runSonolux(env, {"--render", dir + "/missing.drum", wav});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.drum"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(wav));
    r = runSonolux(env, {"--render", dir + "/x.drum", wav, "--passes", "0"});
    EXPECT_EQ(r.status, 2);
    r = runSonolux(env, {"--play", dir + "/x.drum", "--passes"});
    EXPECT_EQ(r.status, 2);
}

TEST_F(DrumCli, InfoAndCsvExportReadAPatternFile) {
    drums::DrumPattern p;
    drumtest::buildGroove(p);
    const std::string drum = dir + "/groove.drum", csv = dir + "/groove.csv";
    ASSERT_TRUE(p.savePattern(drum, drums::PatternFileKind::drum));
    auto r = runSonolux(env, {"--info", drum});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("result=0\nformat=1\ntracks=4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tempo=120\nsignature=4/4\n"), std::string::npos) << r.out;
    r = runSonolux(env, {"--export-csv", drum, csv});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testing_cli::slurp(csv);
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, p.events().eventCount() + 1);
}

}  // namespace
