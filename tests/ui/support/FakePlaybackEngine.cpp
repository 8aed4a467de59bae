/*
 * Implements the fake engine's calls. Each one appends its name and arguments to calls in the
 * order made, and most also move the transport fields (playing, currentTime, inPoint, outPoint)
 * the way a real engine would, so a test can check both what was asked and where the engine
 * stands. Time never advances on its own: only Seek, the two Step calls and SetSlateImage move
 * currentTime. Enqueue runs a job at once unless holdJobs is set, in which case runHeldJobs runs
 * the held jobs later, in order.
 */
#include "tests/ui/support/FakePlaybackEngine.h"

#include <algorithm>
#include <cstdio>

namespace testsupport {

namespace {
// Gives the name, a space, then t to three decimals: ("Seek", 2) gives "Seek 2.000". An empty name
// gives " 2.000", which is how the callers append further numbers to one record; snprintf cuts
// anything past 63 characters.
std::string withTime(const char* name, double t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %.3f", name, t);
    return text;
}
} // namespace

int FakePlaybackEngine::count(const std::string& prefix) const
{
    // Compares only the first prefix.size() characters, so count("Set") also counts SetInPoint,
    // SetVolume and every other Set call.
    return int(std::count_if(calls.begin(), calls.end(),
                             [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
}

int32_t FakePlaybackEngine::PrepareNext(const std::string& path, double in, double out, int32_t behaviour, uint64_t cue)
{
    preparedCue = cue;
    char range[64];
    std::snprintf(range, sizeof range, " %.3f %.3f %d", in, out, behaviour);
    record("PrepareNext " + path + range);
    return 0;
}

int32_t FakePlaybackEngine::Open(const std::string& path, bool, bool)
{
    record("Open " + path);
    playing = false;
    atRangeEnd = false;
    // Each Open resets the range to the whole file. A nonzero openResult or an empty path leaves
    // fileOpen false and outPoint 0.
    currentTime = inPoint = 0;
    fileOpen = !path.empty() && openResult == 0;
    outPoint = fileOpen ? fileDuration : 0;
    // An empty path answers 0 whatever openResult says, though nothing is then open.
    return path.empty() ? 0 : openResult;
}

int32_t FakePlaybackEngine::Play()
{
    record("Play");
    if (!fileOpen)
        return -1; // nothing open plays nothing
    // At the range end Play still records "Play" but fires the end notice instead of playing, and
    // playing stays false.
    if (atRangeEnd) {
        reachEnd();
        return -1;
    }
    playing = true;
    return 0;
}
int32_t FakePlaybackEngine::Pause() { record("Pause"); playing = false; return 0; }
int32_t FakePlaybackEngine::Stop() { record("Stop"); playing = false; return 0; }

void FakePlaybackEngine::Enqueue(std::function<void(KLVPlaybackEngine&)> job)
{
    if (holdJobs)
        heldJobs.push_back(std::move(job));
    else
        job(*this);
}

void FakePlaybackEngine::runHeldJobs()
{
    // The list is moved out and heldJobs emptied before running. A job that enqueues while
    // holdJobs is still set lands in the fresh list and waits for the next runHeldJobs rather than
    // running in this pass.
    auto jobs = std::move(heldJobs);
    heldJobs.clear();
    for (auto& job : jobs)
        job(*this);
}

int32_t FakePlaybackEngine::Seek(double seconds, int32_t scrub)
{
    record(withTime("Seek", seconds) + " " + std::to_string(scrub));
    playing = false;
    atRangeEnd = false;
    // Clamps to the whole file, not to the in/out range: Seek(12) on a 10 s file gives 10. With
    // nothing open the time stays where it was.
    if (fileOpen)
        currentTime = std::clamp(seconds, 0.0, fileDuration);
    return 0;
}

int32_t FakePlaybackEngine::StepForward()
{
    record("StepForward");
    // One frame is 1/frameRate, 0.04 s at 25 fps. The step stops at outPoint.
    currentTime = std::min(currentTime + 1.0 / frameRate, outPoint);
    return 0;
}

int32_t FakePlaybackEngine::StepBackward()
{
    record("StepBackward");
    playing = false;
    currentTime = std::max(currentTime - 1.0 / frameRate, inPoint);
    return 0;
}

int32_t FakePlaybackEngine::AdjustForward() { record("AdjustForward"); return 0; }
int32_t FakePlaybackEngine::AdjustBackward() { record("AdjustBackward"); return 0; }

int32_t FakePlaybackEngine::SetInPoint(double seconds)
{
    record(withTime("SetInPoint", seconds));
    // An in point is refused only while an out point is set and the new point is at or past it.
    // With outPoint 0, as when nothing is open, any value is taken.
    if (seconds >= outPoint && outPoint > 0)
        return -1;
    inPoint = seconds;
    return 0;
}

int32_t FakePlaybackEngine::SetOutPoint(double seconds)
{
    record(withTime("SetOutPoint", seconds));
    if (seconds <= inPoint)
        return -1;
    outPoint = seconds;
    return 0;
}

int32_t FakePlaybackEngine::SetInOutPoints(double in, double out)
{
    // Records as "SetInOutPoints 1.000 4.000". A refused range still records.
    record(withTime("SetInOutPoints", in) + withTime("", out));
    if (out <= in)
        return -1;
    inPoint = in;
    outPoint = out;
    return 0;
}

int32_t FakePlaybackEngine::SetCueBehavior(int32_t b, uint64_t cue)
{
    behaviourCue = cue;
    // The cue tag is stored first, then the plain setter runs, so the recorded call and the
    // behaviour field match a direct SetPlaybackBehavior.
    return SetPlaybackBehavior(b);
}
int32_t FakePlaybackEngine::SetCueRange(double in, double out, uint64_t cue)
{
    rangeCue = cue;
    return SetInOutPoints(in, out);
}
int32_t FakePlaybackEngine::SetPlaybackBehavior(int32_t b) { record("SetPlaybackBehavior " + std::to_string(b)); behaviour = b; return 0; }
int32_t FakePlaybackEngine::SetVolume(float v) { record(withTime("SetVolume", v)); volume = v; return 0; }
int32_t FakePlaybackEngine::SetAudioDelay(int32_t ms) { record("SetAudioDelay " + std::to_string(ms)); return 0; }
int32_t FakePlaybackEngine::SetAudioOutput(int32_t kind)
{
    record("SetAudioOutput " + std::to_string(kind));
    // Only 0 and 1 are taken. Any other kind is recorded but refused, and audioOutput keeps its
    // value.
    if (kind != 0 && kind != 1)
        return -1;
    audioOutput = kind;
    return 0;
}
int32_t FakePlaybackEngine::SetSyncMode(int32_t flag) { record("SetSyncMode " + std::to_string(flag)); return 0; }
int32_t FakePlaybackEngine::SetTimeCodeOutput(int32_t mode) { record("SetTimeCodeOutput " + std::to_string(mode)); return 0; }
int32_t FakePlaybackEngine::SetShowSlate(int32_t flag) { record("SetShowSlate " + std::to_string(flag)); showSlate = flag; return 0; }
int32_t FakePlaybackEngine::SetSlateImage(int32_t w, int32_t h, const uint8_t*)
{
    record("SetSlateImage " + std::to_string(w) + "x" + std::to_string(h));
    ++slateUploads;
    // A real engine shows the slate frame at the file's start.
    currentTime = 0;
    return 1;
}
void FakePlaybackEngine::SetAnamorphic(int32_t flag) { record("SetAnamorphic " + std::to_string(flag)); }
int32_t FakePlaybackEngine::SetMaster(KLVPlaybackEngine* m, double offset)
{
    record(withTime(m ? "SetMaster" : "SetMaster none", offset));
    master = m;
    masterOffset = offset;
    return 0;
}
int32_t FakePlaybackEngine::SeekToFollowedPosition()
{
    record("SeekToFollowedPosition");
    return 0;
}
int32_t FakePlaybackEngine::JoinPlayingMaster()
{
    record("JoinPlayingMaster");
    return 0;
}
int32_t FakePlaybackEngine::SetOutputDevice(ssBaseOutput* device, int32_t mode)
{
    record(std::string(device ? "SetOutputDevice " : "SetOutputDevice none ") + std::to_string(mode));
    return 0;
}
void FakePlaybackEngine::SetOverlayImage(int32_t w, int32_t h, const uint8_t*, float x, float y, float ow, float oh)
{
    record("SetOverlayImage " + std::to_string(w) + "x" + std::to_string(h) + withTime("", x) + withTime("", y)
           + withTime("", ow) + withTime("", oh));
}
void FakePlaybackEngine::FadeOverlay(int32_t direction, float t) { record(withTime(("FadeOverlay " + std::to_string(direction)).c_str(), t)); }
void FakePlaybackEngine::GetOutputSize(int32_t* w, int32_t* h) const
{
    *w = 1920;
    *h = 1080;
}
int32_t FakePlaybackEngine::DrawPreview(int32_t x, int32_t y, int32_t w, int32_t h)
{
    record("DrawPreview " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " "
           + std::to_string(h));
    return 0;
}

} // namespace testsupport
