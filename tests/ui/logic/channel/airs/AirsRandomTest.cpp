// Random scenes and operator scripts from fixed seeds, played on real engines and virtual cards,
// every channel compared with the model of what airs in every period. KLV_AIRS_SCRIPTS=N and
// KLV_AIRS_SEED=S play N scripts from seed S instead (KLV_AIRS_SCRIPTS=1 replays one seed); a
// failing seed prints its script, what aired, and the script shrunk to what still fails.

#include "AirsPlayer.h"

#include "tests/support/airs/AirsScripts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace airs;

namespace {

uint64_t envNumber(const char* name, uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : otherwise;
}

// Plays the scripts of seeds [first, first + count) but those in `skipped`.
void playSeeds(uint64_t first, uint64_t count, const std::vector<uint64_t>& skipped = {})
{
    AirsPlayer player(1);
    int failures = 0;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        if (std::find(skipped.begin(), skipped.end(), seed) != skipped.end())
            continue;
        const Script script = makeScript(seed);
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

// Seeds whose scripts meet a fault of the engine or the channel that is being mended; each is
// replayed by KLV_AIRS_SCRIPTS=1 KLV_AIRS_SEED=<seed>.
const std::vector<uint64_t> kKnownFaultSeeds = {};
// How many seeds the suite plays (short scripts on small cards, one rig for all).
constexpr uint64_t kCiScripts = 300;

} // namespace

TEST(AirsRandom, ScriptsAirWhatTheModelSays)
{
    if (const uint64_t count = envNumber("KLV_AIRS_SCRIPTS", 0)) {
        playSeeds(envNumber("KLV_AIRS_SEED", 1), count);
        return;
    }
    playSeeds(1, kCiScripts, kKnownFaultSeeds);
}
