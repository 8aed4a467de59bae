#pragma once
// Whether a channel's engine has done all it will do before its card's clock moves again: its
// worker threads rest, and its lane is idle or only waits for a seek's picture to air (which
// waits for the card itself, so counts as done once that picture is rendered).
#include "app/moviecontroller/KLVPlaybackEngine.h"
#include "engine/decoder/ssMediaDecoder3.h"

namespace testsupport {

inline bool engineAtRest(KLVPlaybackEngine* e)
{
    ssMediaDecoder3* engine = e ? e->decoder() : nullptr;
    if (!engine)
        return true;
    if (!engine->ThreadsRest())
        return false;
    return !e->IsBusy() || (engine->PositionPending() && engine->GetFramesReady() > 0);
}

} // namespace testsupport
