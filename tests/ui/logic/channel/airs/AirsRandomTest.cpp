// Random scenes and operator scripts from fixed seeds, played on real engines and virtual cards,
// every channel compared with the model of what airs in every period. KLV_AIRS_SCRIPTS=N and
// KLV_AIRS_SEED=S play N scripts from seed S instead (KLV_AIRS_SCRIPTS=1 replays one seed;
// scripts/airs plays any number on every core); a failing seed prints its script, what aired, and
// the script shrunk to what still fails.

#include "AirsPlayer.h"

#include "tests/support/Instrumented.h"
#include "tests/support/airs/AirsScripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace airs;

namespace {

uint64_t envNumber(const char* name, uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

using Maker = std::function<Script(uint64_t)>;

Maker withLimits(const ScriptLimits& limits)
{
    return [limits](uint64_t seed) { return makeScript(seed, limits); };
}

// Plays the scripts `make` makes of seeds [first, first + count) but those in `skipped`, on a rig
// of `channels` in `format`.
void playSeeds(uint64_t first, uint64_t count, const std::vector<uint64_t>& skipped = {},
               const Maker& make = withLimits({}), int channels = 1, Format format = Format::Mjpeg25)
{
    AirsPlayer player(channels, format);
    // KLV_AIRS_SOUND=1 holds the card sound to the rule too (AirsPlayer::holdSound).
    if (std::getenv("KLV_AIRS_SOUND"))
        player.holdSound();
    int failures = 0;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        if (std::find(skipped.begin(), skipped.end(), seed) != skipped.end())
            continue;
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Script script = make(seed);
        const Played played = player.play(script);
        if (played.failedAt < 0)
            continue;
        // The first few are shrunk: each shrink plays the script once per action.
        std::string shrunkText;
        if (++failures <= 3) {
            const Script shrunk = shrinkScript(script, [&](const Script& s) { return player.play(s).failedAt; });
            shrunkText = "\nshrunk script:\n" + describe(shrunk) + "played:\n" + player.play(shrunk).story;
        }
        ADD_FAILURE() << "seed " << seed << " differs from the model at period " << played.failedAt << "\nscript:\n"
                      << describe(script) << "played:\n"
                      << played.story << shrunkText;
    }
}

// Plays shard `shard` of `shards` of the `count` seeds from `firstSeed`: CTest runs the shards
// side by side, each process with a rig of its own. A script waits on its engines more than it
// works (a fraction of a core), so no set should be one long test that the rest wait for.
void playShard(int shard, int shards, uint64_t firstSeed, uint64_t count, const std::vector<uint64_t>& skipped,
               const Maker& make = withLimits({}), int channels = 1, Format format = Format::Mjpeg25)
{
    // The seeds asked for in the environment are played instead, once.
    if (envNumber("KLV_AIRS_SCRIPTS", 0) || envNumber("KLV_AIRS_CHAIN_SCRIPTS", 0))
        GTEST_SKIP() << "scripts asked for in the environment";
    const uint64_t each = (count + uint64_t(shards) - 1) / uint64_t(shards);
    const uint64_t first = uint64_t(shard) * each;
    if (first < count)
        playSeeds(firstSeed + first, std::min(each, count - first), skipped, make, channels, format);
}

// How many seeds the suite plays (a sanitizer build the first of them), and in how many shards.
constexpr uint64_t kCiScripts = 300 / testsupport::kSlowdown;
constexpr int kShards = 15;

// Seeds whose scripts meet a fault being mended, left out of the suite's: none now. Each would
// replay by KLV_AIRS_SCRIPTS=1 KLV_AIRS_SEED=<seed>.
const std::vector<uint64_t> kKnownFaultSeeds = {};

} // namespace

class AirsSeeds : public testing::TestWithParam<int> {};

TEST_P(AirsSeeds, ScriptsAirWhatTheModelSays)
{
    playShard(GetParam(), kShards, 1, kCiScripts, kKnownFaultSeeds);
}

INSTANTIATE_TEST_SUITE_P(AirsRandom, AirsSeeds, testing::Range(0, kShards));

// The scripts that also edit the list and the ranges, with stills among the cues, on the 25p
// rig or (KLV_AIRS_SET=2) the 59.94 one; KLV_AIRS_SET=1 or 2 with KLV_AIRS_SCRIPTS plays these.
ScriptLimits editingLimits(bool at5994)
{
    ScriptLimits limits;
    limits.cueEdits = true;
    if (at5994) {
        limits.format = Format::H264At5994;
        limits.clipFrames = 180;
    } else {
        limits.stillPercent = 20;
    }
    return limits;
}

// The share of the suite's seconds the editing scripts take: about a third more. A 59.94 script
// takes some three times a 25p one.
constexpr uint64_t kCiEditingScripts = 20 / testsupport::kSlowdown;
constexpr int kEditingShards = 2;
constexpr uint64_t kCi5994Scripts = 15 / testsupport::kSlowdown;
constexpr int k5994Shards = 5;
// Editing seeds whose scripts meet a fault being mended: 51427 (a Play on a still just over, its End
// made Loop: AirsReplay.DISABLED_APlayOnAStillJustOverWithItsEndMadeLoop).
const std::vector<uint64_t> kKnownFaultEditingSeeds = {51427};
// 59.94 seeds of the suite's that meet a fault being mended: none now.
const std::vector<uint64_t> kKnownFault5994Seeds = {};
// Their seeds lie apart from the plain scripts' so that a seed names one script.
constexpr uint64_t kEditingSeeds = 100001;
constexpr uint64_t k5994Seeds = 200001;

// KLV_AIRS_SCRIPTS=N and KLV_AIRS_SEED=S play N scripts from seed S (KLV_AIRS_SET=1 the editing
// 25p ones, 2 the 59.94 ones).
TEST(AirsRandom, ScriptsFromTheEnvironment)
{
    const uint64_t count = envNumber("KLV_AIRS_SCRIPTS", 0);
    if (!count)
        GTEST_SKIP() << "KLV_AIRS_SCRIPTS not set";
    const uint64_t set = envNumber("KLV_AIRS_SET", 0);
    const ScriptLimits limits = set == 0 ? ScriptLimits{} : editingLimits(set == 2);
    playSeeds(envNumber("KLV_AIRS_SEED", 1), count, {}, withLimits(limits), 1, limits.format);
}

class AirsEditingSeeds : public testing::TestWithParam<int> {};

TEST_P(AirsEditingSeeds, EditedListsAndStillsAirWhatTheModelSays)
{
    playShard(GetParam(), kEditingShards, kEditingSeeds, kCiEditingScripts, kKnownFaultEditingSeeds,
              withLimits(editingLimits(false)));
}

INSTANTIATE_TEST_SUITE_P(AirsRandom, AirsEditingSeeds, testing::Range(0, kEditingShards));

class Airs5994Seeds : public testing::TestWithParam<int> {};

TEST_P(Airs5994Seeds, LongGopAt5994AirsWhatTheModelSays)
{
    playShard(GetParam(), k5994Shards, k5994Seeds, kCi5994Scripts, kKnownFault5994Seeds,
              withLimits(editingLimits(true)), 1, Format::H264At5994);
}

INSTANTIATE_TEST_SUITE_P(AirsRandom, Airs5994Seeds, testing::Range(0, k5994Shards));

TEST(AirsRandom, DISABLED_KnownFaultSeeds)
{
    for (uint64_t seed : kKnownFaultSeeds)
        playSeeds(seed, 1);
}

// Chains of linked channels: how many seeds the suite plays (about 30 s on a quiet machine), and
// those whose scripts meet a fault being mended: 4038 (a chain paused after its middle played on
// apart: AirsReplay.DISABLED_AChainPausedAfterItsMiddlePlaysOnInStep).
constexpr uint64_t kCiChainScripts = 80 / testsupport::kSlowdown;
const std::vector<uint64_t> kKnownFaultChainSeeds = {4038};
const Maker kChains = [](uint64_t seed) { return makeChainScript(seed); };
constexpr int kChainChannels = 4;
// Four engines to a rig: a chain script takes some four times a plain one.
constexpr int kChainShards = 8;

class AirsChainSeeds : public testing::TestWithParam<int> {};

TEST_P(AirsChainSeeds, ChainScriptsAirWhatTheModelSays)
{
    playShard(GetParam(), kChainShards, 1, kCiChainScripts, kKnownFaultChainSeeds, kChains, kChainChannels);
}

INSTANTIATE_TEST_SUITE_P(AirsRandom, AirsChainSeeds, testing::Range(0, kChainShards));

// KLV_AIRS_CHAIN_SCRIPTS=N and KLV_AIRS_SEED=S play N chain scripts from seed S.
TEST(AirsRandom, ChainScriptsFromTheEnvironment)
{
    const uint64_t count = envNumber("KLV_AIRS_CHAIN_SCRIPTS", 0);
    if (!count)
        GTEST_SKIP() << "KLV_AIRS_CHAIN_SCRIPTS not set";
    playSeeds(envNumber("KLV_AIRS_SEED", 1), count, {}, kChains, kChainChannels);
}

TEST(AirsRandom, DISABLED_KnownFaultChainSeeds)
{
    for (uint64_t seed : kKnownFaultChainSeeds)
        playSeeds(seed, 1, {}, kChains, kChainChannels);
}

TEST(AirsRandom, DISABLED_KnownFaultEditingSeeds)
{
    for (uint64_t seed : kKnownFaultEditingSeeds)
        playSeeds(seed, 1, {}, withLimits(editingLimits(false)));
    for (uint64_t seed : kKnownFault5994Seeds)
        playSeeds(seed, 1, {}, withLimits(editingLimits(true)), 1, Format::H264At5994);
}
