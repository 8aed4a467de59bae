// Channels whose every frame is drawn (an overlay on each) with their previews drawn beside: the
// GL work of all channels and the preview meets on one driver, and no card may wait for it.
#include "ChannelsOnCards.h"

#include "bench/support/BenchRun.h"

namespace {

void BM_ChannelsDrawnWithPreview(benchmark::State& state)
{
    RunChannelsToCards(state, int(state.range(0)), {true, true});
}
// 1, 2, 4 and 8 channels (a smoke run: 1).
BENCHMARK(BM_ChannelsDrawnWithPreview)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (const int channels : {1, 2, 4, 8})
            if (channels <= 1 || !benchsupport::smokeRun())
                b->Arg(channels);
    })
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
