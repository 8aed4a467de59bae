#pragma once
// N channels at once: N engines, each playing the 1080p29.97 ProRes HQ clip to its own virtual
// card on the real clock (the card times the frames, as a real one would). Counters per run:
// late_frames, the periods in which a card's picture (read from the frame's barcode) did not move
// on from the last period while the clip played (summed over the cards; 0 wanted), periods
// (watched, all cards), late_share, worst_wait_ms (the longest a card's period was held up past
// its start, by the playout's frame choice and copy, over the earliest of that card), and the
// process's CPU cores in use. The machine's other load counts: read it beside the run.
#include <benchmark/benchmark.h>

struct ChannelsRun {
    bool overlay = false; // every frame drawn under an overlay, none copied straight to its card
    bool preview = false; // the channel previews drawn beside, as the preview strip does
};

void RunChannelsToCards(benchmark::State& state, int channels, const ChannelsRun& run);
