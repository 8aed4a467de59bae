// The model's commit point: a change of End counts at the coming boundary until the card has
// chosen, while the channel plays, a frame of the pass at its commit point; one outcome for every
// moment, whatever the pass (a long one, a short one reached by a hand-over or a loop, one cued).
#include "tests/support/airs/tests/AiredFrames.h"
#include "tests/support/airs/AirsModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace airs;

namespace {

// The frames from period `from` on.
std::vector<int64_t> from(const std::vector<int64_t>& codes, size_t first)
{
    return {codes.begin() + long(first), codes.end()};
}

} // namespace

TEST(AirsModelCommit, AChangeCountsUntilTheFrameAtTheCommitPointIsChosen)
{
    // 100-129 loops, played from period 3: frame 97 + k airs in period k, the last in 32. Its
    // commit point, frame 121, airs in 24, chosen by the card before the actions of period 23.
    for (int64_t k = 15; k <= 31; ++k) {
        const std::vector<int64_t> codes = aired("100-129:1,0-9:0;3:play," + std::to_string(k) + ":end0=0;36");
        const bool counts = k <= 22;
        EXPECT_EQ(from(codes, 32), counts ? (std::vector<int64_t>{129, 129, 129, 129})
                                          : (std::vector<int64_t>{129, 100, 101, 102}))
            << "End made Stop before period " << k;
    }
}

TEST(AirsModelCommit, AShortCueCommitsOnItsFirstFrameChosenWhileItPlays)
{
    // 0-4 hands over to 10-14 (a Loop) in period 6: its first frame, 10, is at its commit point,
    // so its End made Stop counts only while that frame is not chosen yet (before period 5).
    const std::string scene = "0-4:2,10-14:1;1:play,";
    EXPECT_EQ(from(aired(scene + "4:end1=0;16"), 6), (std::vector<int64_t>{10, 11, 12, 13, 14, 14, 14, 14, 14, 14}));
    EXPECT_EQ(from(aired(scene + "5:end1=0;16"), 6), (std::vector<int64_t>{10, 11, 12, 13, 14, 10, 11, 12, 13, 14}));
    // Cued, it has chosen no frame while playing: a change before Play counts.
    EXPECT_EQ(from(aired("10-14:1,0-4:0;3:end0=0,5:play;14"), 5), (std::vector<int64_t>{10, 11, 12, 13, 14, 14, 14, 14, 14}));
    // Loaded by Next (made before period 3), it airs its in point cued in 5 and commits on the
    // frame after it, chosen before the actions of period 5.
    EXPECT_EQ(from(aired("0-4:0,10-14:1;3:next,4:end1=0;14"), 5), (std::vector<int64_t>{10, 11, 12, 13, 14, 14, 14, 14, 14}));
    EXPECT_EQ(from(aired("0-4:0,10-14:1;3:next,5:end1=0;14"), 5), (std::vector<int64_t>{10, 11, 12, 13, 14, 10, 11, 12, 13}));
    // Played, its pass commits on the first frame chosen after the Play.
    EXPECT_EQ(from(aired("10-14:1,0-4:0;3:play,5:end0=0;16"), 4),
              (std::vector<int64_t>{11, 12, 13, 14, 10, 11, 12, 13, 14, 14, 14, 14}));
}

TEST(AirsModelCommit, ALoopsNextPassCommitsAfresh)
{
    // 10-14 loops from period 2, its passes starting in 6 and 11: a change made once the second
    // pass's first frame is chosen counts at the third pass's boundary.
    EXPECT_EQ(from(aired("10-14:1,0-4:0;1:play,6:end0=0;20"), 2),
              (std::vector<int64_t>{11, 12, 13, 14, 10, 11, 12, 13, 14, 10, 11, 12, 13, 14, 14, 14, 14, 14}));
}
