// Channels straight to their cards: the copy of a picture that needs no drawing.
#include "ChannelsOnCards.h"

#include "bench/support/BenchRun.h"

namespace {

void BM_ChannelsToCards(benchmark::State& state)
{
    RunChannelsToCards(state, int(state.range(0)), {});
}
// 1, 2, 4, 6 and 8 channels (a smoke run: 1 and 2).
BENCHMARK(BM_ChannelsToCards)
    ->Apply([](benchmark::internal::Benchmark* b) {
        for (const int channels : {1, 2, 4, 6, 8})
            if (channels <= 2 || !benchsupport::smokeRun())
                b->Arg(channels);
    })
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

KLV_BENCHMARK_MAIN()
