// Random scenes and operator scripts from fixed seeds, played on real engines and virtual cards,
// every channel compared with the model of what airs in every period. KLV_AIRS_SCRIPTS=N and
// KLV_AIRS_SEED=S run N scripts from seed S instead (KLV_AIRS_SCRIPTS=1 replays one seed).

#include "AirsPlayer.h"

#include "tests/support/airs/AirsScripts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

using namespace airs;

namespace {

uint64_t envNumber(const char* name, uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

// Plays the scripts of seeds [first, first + count); a failing one is shrunk and printed.
void playSeeds(uint64_t first, uint64_t count, const ScriptLimits& limits)
{
    for (uint64_t seed = first; seed < first + count; ++seed) {
        const Script script = makeScript(seed, limits);
        const Played played = playScript(script);
        if (played.failedAt < 0)
            continue;
        std::cout << "seed " << seed << " failed:\n" << describe(script) << played.story << std::flush;
        const Script shrunk = shrinkScript(script, [](const Script& s) { return playScript(s).failedAt; });
        const Played again = playScript(shrunk);
        ADD_FAILURE() << "seed " << seed << " differs from the model at period " << played.failedAt
                      << "\nshrunk script:\n"
                      << describe(shrunk) << "played:\n"
                      << again.story;
        return;
    }
}

} // namespace

TEST(AirsRandom, ScriptsAirWhatTheModelSays)
{
    const uint64_t count = envNumber("KLV_AIRS_SCRIPTS", 0);
    if (count > 0) {
        playSeeds(envNumber("KLV_AIRS_SEED", 1), count, {});
        return;
    }
    playSeeds(1, 40, {});
}
