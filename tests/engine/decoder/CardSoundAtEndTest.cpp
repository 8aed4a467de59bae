// The sound of a cue's last frames on a card. The card takes a frame's sound periods after it
// chose the frame, so when a cue ends on air (it stands at its end, or the channel opens what
// follows in its place as soon as it hears of the end) the last frames' sound has not all been
// taken yet: it still sounds with its frames, and the card goes quiet after them.

#include "CardRig.h"
#include "OpenWhenEndHeard.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kLast = 19; // the cue's range: frames 0..19 of a 25 fps clip with sound

// "frame(sound)" per period, for failure messages.
std::string describeSound(const std::vector<std::pair<int64_t, bool>>& periods)
{
    std::string text;
    for (const auto& [code, sounded] : periods)
        text += std::to_string(code) + (sounded ? "s " : "- ");
    return text;
}

} // namespace

TEST(CardSoundAtEnd, ACuesLastFrameSoundsWhetherItStandsThereOrTheChannelOpensWhatFollows)
{
    for (const CardRate& rate : kPalAnd5994) {
        // End Stop: the cue stands at its last frame. End Next Cue with a still after it, which
        // cannot follow a movie with sound: the channel opens it as soon as it hears of the end,
        // here on the card's thread right after the card chose the last frame.
        for (const int32_t end : {0, 2}) {
            SCOPED_TRACE(std::string(rate.name) + (end == 0 ? ", End Stop" : ", End Next Cue before a still"));
            CardRig rig(1, rate.duration, rate.scale);
            ASSERT_TRUE(rig.open(0, "mjpeg_10s"));
            ssMediaDecoder3& engine = rig.engine(0);
            auto openStill = [&] {
                engine.Open(testsupport::mediaPath("still_png").toStdString().c_str(), false, true);
                engine.Play();
            };
            OpenWhenEndHeard channel(engine, end == 2 ? std::function<void()>(openStill) : nullptr);
            engine.SetPlaybackBehavior(end);
            ASSERT_EQ(engine.SetInOutPoints(0.0, (kLast + 1) / 25.0), 0);
            rig.run(4);
            const int64_t played = rig.nextPeriod();
            engine.Play();
            for (int i = 0; i < 200 && !channel.heard(); ++i)
                rig.run(1);
            rig.run(10);
            ASSERT_TRUE(channel.heard());
            EXPECT_EQ(channel.opened(), end == 2);

            // Each frame's first period sounds from the fourth frame on (where a play's sound
            // starts is not exact), the last one included; a few periods after it, none does.
            const auto periods = rig.onAirWithSound(0, played);
            size_t lastAt = periods.size();
            for (size_t k = 0; k < periods.size(); ++k) {
                const auto& [code, sounded] = periods[size_t(k)];
                const bool firstOfFrame = k == 0 || periods[k - 1].first != code;
                if (code >= 4 && code <= kLast && firstOfFrame) {
                    EXPECT_TRUE(sounded) << "frame " << code << ": " << describeSound(periods);
                }
                if (code == kLast && firstOfFrame)
                    lastAt = k;
            }
            ASSERT_LT(lastAt + 6, periods.size()) << describeSound(periods);
            EXPECT_FALSE(periods[lastAt + 6].second) << describeSound(periods);
        }
    }
}
