// A linked pair in the whole program, as an operator runs it: channel 1 loops a 1080i29.97 ProRes
// 422 HQ clip on a card in HD 1080i 29.97 (every card frame drawn), channel 2 is linked to it and
// loops an H.264 720p59.94 clip on a card of its own in HD 720p 59.94, and the main window's
// preview strip draws both. Played over VDCP on channel 1 for KLV_BENCH_PLAY_SECONDS (default
// 120), then each card's frame log is read from the first period after both moved.
//   Counters per card (master_, slave_): periods, held (the picture did not advance: the same
//   barcode as the period before, or none), repeated (the card had no new frame and showed the
//   old one again), skipped (clip frames never on air), late (frames the card reported late or
//   dropped).
// KLV_BINARY_DIR chooses whose program and card plugin run, so one binary measures two builds
// alternately (bench/program/linked_pair.sh). Needs an X display; the clips are made by the ffmpeg
// tool on first use into <test data>/bench.
#include "bench/support/BenchRun.h"
#include "tests/e2e/support/FrameLogReader.h"
#include "tests/e2e/support/OnAirProgram.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/media/MediaGenerator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace e2e;

namespace {

constexpr int kSeconds = 6;

// A looping clip's frames, made once and kept beside the other benchmark clips.
QString benchClip(const testsupport::MediaClip& clip)
{
    const QString folder = QFileInfo(testsupport::mediaFolder()).dir().filePath(QStringLiteral("bench"));
    const QString path = QDir(folder).filePath(QString::fromStdString(clip.file));
    if (QFileInfo::exists(path))
        return path;
    QDir().mkpath(folder);
    const std::string error = testsupport::MediaGenerator(folder.toStdString(), testsupport::ffmpegProgram().toStdString()).make(clip);
    return error.empty() ? path : QString();
}

QString masterClip()
{
    return benchClip(testsupport::interlacedProResHqClip("linked_master", "linked_prores_hq_1080i2997.mov", kSeconds * 30));
}

QString slaveClip()
{
    testsupport::MediaClip clip = testsupport::movieClip("linked_slave", "linked_h264_720p5994.mov", "h264", "yuv420p",
                                                         1280, 720, 60000, 1001, kSeconds * 60);
    clip.audio = {{"aac", 2, 48000, 1000}};
    clip.outputOptions = testsupport::h264Options();
    return benchClip(clip);
}

struct CardCount {
    int64_t periods = 0, held = 0, repeated = 0, skipped = 0, late = 0;
};

// Every period from `fromTick` on. A looping clip advances one frame a period on either card, so a
// period showing what the one before showed was held, and a jump forward skipped frames (the
// wrap to the loop's start is neither).
CardCount countCard(const std::vector<FrameLogRecord>& log, int64_t fromTick)
{
    CardCount count;
    int64_t previous = -2;
    for (const FrameLogRecord& r : log) {
        if (r.tick < fromTick)
            continue;
        ++count.periods;
        if (r.barcode < 0 || r.barcode == previous)
            ++count.held;
        else if (previous >= 0 && r.barcode > previous + 1)
            count.skipped += r.barcode - previous - 1;
        count.repeated += r.repeated ? 1 : 0;
        count.late += r.result != 0 ? 1 : 0;
        previous = r.barcode;
    }
    return count;
}

// The first period after the card's picture changed, past the card's scheduled lead; -1 if never.
int64_t firstMovingTick(const std::vector<FrameLogRecord>& log)
{
    for (size_t i = 1; i < log.size(); ++i)
        if (log[i].barcode >= 0 && log[i - 1].barcode >= 0 && log[i].barcode != log[i - 1].barcode)
            return log[i].tick + 30;
    return -1;
}

void BM_LinkedPairHeldPeriods(benchmark::State& state)
{
    if (const QString why = KalvantoProcess::unavailableReason(); !why.isEmpty()) {
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    const QString master = masterClip(), slave = slaveClip();
    if (master.isEmpty() || slave.isEmpty()) {
        state.SkipWithError("the clips could not be made");
        return;
    }
    const char* seconds = std::getenv("KLV_BENCH_PLAY_SECONDS");
    const int playSeconds = seconds && std::atoi(seconds) > 0 ? std::atoi(seconds) : (benchsupport::smokeRun() ? 1 : 120);
    for (auto _ : state) {
        OnAirProgram program({{{QStringLiteral("Master"), master, 29.97, double(kSeconds), -1, 1}},
                              {{QStringLiteral("Slave"), slave, 59.94, double(kSeconds), -1, 1}}},
                             ntscMode(), {0, 1}, [](Scene& scene) {
                                 scene.cardsJson = QStringLiteral("{\"name\": \"Out 1\", \"modes\": [\"HD 1080i 29.97\"]}, "
                                                                  "{\"name\": \"Out 2\", \"modes\": [\"HD 720p 59.94\"]}");
                             });
        QString why;
        if (!program.start(&why) || !program.cue(0, QStringLiteral("Master")) || !program.waitForCueDone(0)
            || !program.play(0)) {
            state.SkipWithError(why.isEmpty() ? "the master did not cue or play" : why.toStdString().c_str());
            return;
        }
        int64_t fromTick[2] = {-1, -1};
        waitFor([&] {
            for (int c = 0; c < 2; ++c)
                if (fromTick[c] < 0)
                    fromTick[c] = firstMovingTick(readFrameLog(program.app().frameLogPath(c)));
            return fromTick[0] >= 0 && fromTick[1] >= 0;
        }, 30000);
        if (fromTick[0] < 0 || fromTick[1] < 0) {
            state.SkipWithError("a card's picture never moved");
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(playSeconds));
        const char* names[2] = {"master_", "slave_"};
        for (int c = 0; c < 2; ++c) {
            const CardCount count = countCard(readFrameLog(program.app().frameLogPath(c)), fromTick[c]);
            const std::string name = names[c];
            state.counters[name + "periods"] = double(count.periods);
            state.counters[name + "held"] = double(count.held);
            state.counters[name + "repeated"] = double(count.repeated);
            state.counters[name + "skipped"] = double(count.skipped);
            state.counters[name + "late"] = double(count.late);
        }
        state.counters["seconds"] = playSeconds;
        program.app().terminate();
    }
}

} // namespace

BENCHMARK(BM_LinkedPairHeldPeriods)->UseRealTime()->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quenmark"));
    QCoreApplication app(argc, argv);
    // The build folder and its media come from benchsupport's environment.
    return benchsupport::runBenchmarks(argc, argv);
}
