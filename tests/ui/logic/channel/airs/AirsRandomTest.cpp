// Random scenes and operator scripts from fixed seeds, played on real engines and virtual cards,
// every channel compared with the model of what airs in every period. KLV_AIRS_SCRIPTS=N and
// KLV_AIRS_SEED=S play N scripts from seed S instead (KLV_AIRS_SCRIPTS=1 replays one seed); a
// failing seed prints its script, what aired, and the script shrunk to what still fails.

#include "AirsPlayer.h"

#include "tests/support/Instrumented.h"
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
        SCOPED_TRACE("seed " + std::to_string(seed));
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

// How many seeds the suite plays: about three quarters of a second each (short scripts on small
// cards, one rig for all), so that the suite spends under two minutes here; a sanitizer build
// plays the first of them in the same time.
constexpr uint64_t kCiScripts = 100 / testsupport::kSlowdown;

// Seeds past the suite's whose scripts meet a fault being mended: 166 (a four-frame Next Cue cue
// played again goes round to its own in point), 178 (a Play on a paused End Stop cue waits for
// queues that never report full). Each replays by KLV_AIRS_SCRIPTS=1 KLV_AIRS_SEED=<seed>.
const std::vector<uint64_t> kKnownFaultSeeds = {166, 178};

} // namespace

TEST(AirsRandom, ScriptsAirWhatTheModelSays)
{
    if (const uint64_t count = envNumber("KLV_AIRS_SCRIPTS", 0)) {
        playSeeds(envNumber("KLV_AIRS_SEED", 1), count);
        return;
    }
    playSeeds(1, kCiScripts, kKnownFaultSeeds);
}

TEST(AirsRandom, DISABLED_KnownFaultSeeds)
{
    for (uint64_t seed : kKnownFaultSeeds)
        playSeeds(seed, 1);
}
