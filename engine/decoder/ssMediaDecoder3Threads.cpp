// The four worker threads: starting and stopping them, their state words and the queues they
// share.

#include "engine/decoder/ssMediaDecoder3.h"

#include "engine/base/ssCriticalSection.h"
#include "engine/base/ssEBuffer.h"
#include "engine/base/ssThread.h"
#include "engine/capture/ssSEBuffer.h"
#include "engine/audio/ssAudioMTosx.h"

#include <chrono>
#include <cstdlib>
#include <utility>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {
// Which lock guards which thread's state word.
constexpr int kLockOf[4] = {1 /* video */, 2 /* render */, 3 /* audio */, 0 /* reader */};
} // namespace

// Any previous thread object in this slot is detached and deleted before a new one takes its
// place, so a slot holds at most one thread.
void ssMediaDecoder3::StartThread(int index, int priority, void* (*loop)(void*))
{
    if (Threads_[index]) {
        Threads_[index]->Detach();
        delete Threads_[index];
    }
    Threads_[index] = new ssThread();
    // The count goes up before Create, so the worker's own decrement in RunWorker can never come
    // first. When Create fails (non-zero), nothing will run to decrement it, so it is taken back
    // here.
    Working_.fetch_add(1);
    if (Threads_[index]->Create(priority, this, loop, ssEngineThreadStackSize) != 0)
        Working_.fetch_sub(1);
}

// `self` is the engine handed to Create. The member loop runs to its end, and only then does the
// thread drop out of Working_.
void* ssMediaDecoder3::RunWorker(void* self, void (ssMediaDecoder3::*loop)())
{
    auto* engine = static_cast<ssMediaDecoder3*>(self);
    (engine->*loop)();
    engine->Working_.fetch_sub(1);
    return nullptr;
}

void ssMediaDecoder3::EndThread(int index)
{
    if (!Threads_[index])
        return;
    // Join comes before delete, so the thread object is never freed while its loop still runs. An
    // empty slot returns at once, which makes a second EndThread on the same index harmless.
    Threads_[index]->Join();
    Threads_[index]->Detach();
    delete Threads_[index];
    Threads_[index] = nullptr;
}

void ssMediaDecoder3::StartThreads()
{
    // Both decoded-frame queues are rebuilt on every start, so frames from an earlier run never
    // reach the new threads.
    delete DecodedVideoQueue_;
    DecodedVideoQueue_ = new ssEBuffer(ssDecodedFrameCount);
    delete FrameRing_;
    FrameRing_ = new ssSEBuffer(ssFrameRingSize, ssFrameRingReserve);
    // Reader 0, the presenting side, is the only reader: the preview shows the frame it took.
    PreviewSlot_.store(-1);
    OutputChanged_.store(1);
    if (CreateVideoQueue_) {
        // The packet queue holds four seconds of frames. At 25 fps that is 100 slots, but holders
        // are bound only up to the smaller of capacity and PacketCount_. CreateVideoQueue_ is then
        // cleared, so later starts keep this queue and its slots.
        const int capacity = int(FrameRate_ * 4);
        delete VideoPacketQueue_;
        VideoPacketQueue_ = new ssEBuffer(capacity);
        for (int i = 0; i < capacity && i < PacketCount_; ++i) {
            PacketHolders_[i].inUse = 0;
            VideoPacketQueue_->SetSlot(&PacketHolders_[i], i);
        }
        CreateVideoQueue_ = 0;
    }
    // Wakes are connected before any thread starts, so a worker's first wait already has its
    // producer's or consumer's event. The audio thread is not started here.
    ConnectQueueWakes();
    StartThread(kVideoThread, 60, [](void* self) -> void* {
        return RunWorker(self, &ssMediaDecoder3::VideoDecodeLoop);
    });
    StartThread(kRenderThread, 80, [](void* self) -> void* {
        return RunWorker(self, &ssMediaDecoder3::RenderLoop);
    });
    StartThread(kReaderThread, 40, [](void* self) -> void* {
        return RunWorker(self, &ssMediaDecoder3::ReaderLoop);
    });
    if (AudioOutput_)
        AudioOutput_->Pause();
    // All workers start paused, and SetThreadStates wakes them to see that.
    SetThreadStates(ssStatePaused);
}

void ssMediaDecoder3::ConnectQueueWakes()
{
    // Each queue gets the wake of the thread that fills it and the thread that empties it: reader
    // to video, video to render, and reader to audio.
    if (VideoPacketQueue_)
        VideoPacketQueue_->SetWakeEvents(&Wakes_[kReaderThread], &Wakes_[kVideoThread]);
    if (DecodedVideoQueue_)
        DecodedVideoQueue_->SetWakeEvents(&Wakes_[kVideoThread], &Wakes_[kRenderThread]);
    if (FrameRing_)
        FrameRing_->SetWriterWake(&Wakes_[kRenderThread]);
    for (int j = 0; j < ssMaxAudioStreams; ++j) {
        if (AudioPacketQueues_[j])
            AudioPacketQueues_[j]->SetWakeEvents(&Wakes_[kReaderThread], &Wakes_[kAudioThread]);
        // Emptied by the audio output or the card's audio: nobody in the engine waits for blocks.
        if (SampleQueues_[j])
            SampleQueues_[j]->SetWakeEvents(&Wakes_[kAudioThread], nullptr);
    }
}

void ssMediaDecoder3::EndRound(int thread, bool worked)
{
    // Each round is counted, and a pending pause request is answered, before the thread decides
    // whether to rest.
    ThreadPasses_.fetch_add(1, std::memory_order_relaxed);
    AcknowledgeAtRoundEnd(thread);
    if (worked)
        return;
    // Without a time limit: every change a resting thread waits for wakes it, so a timed look
    // would only find nothing. Signals that came while it worked or rested all ask for the same
    // look: one pass.
    Wakes_[thread].Rest(Working_);
}

void ssMediaDecoder3::WakeThreads()
{
    for (ssEvent& wake : Wakes_)
        wake.Signal();
}

void ssMediaDecoder3::StopThreads()
{
    // The reader lock is taken before the video lock, the same order LockThreadStates uses, so the
    // two paths cannot deadlock.
    Locks_[kReaderLock]->Lock();
    ThreadStates_[kReaderThread].store(ssStateExit);
    Locks_[kVideoLock]->Lock();
    ThreadStates_[kVideoThread].store(ssStateExit);
    Locks_[kVideoLock]->Unlock();
    Locks_[kReaderLock]->Unlock();
    WakeThread(kReaderThread);
    WakeThread(kVideoThread);
    if (Threads_[kRenderThread]) {
        EndThread(kVideoThread);
        EndThread(kReaderThread);
        Locks_[kRenderLock]->Lock();
        ThreadStates_[kRenderThread].store(ssStateExit);
        Locks_[kRenderLock]->Unlock();
        WakeThread(kRenderThread);
        EndThread(kRenderThread);
    }
    EndThread(kVideoThread);
    EndThread(kReaderThread);
    VideoReady_.store(0);
    // The words go back to paused so that a following StartThreads or state query finds the
    // ordinary idle state, not exit. The audio word is left to StopAudioThread.
    for (int thread : {kVideoThread, kRenderThread, kReaderThread}) {
        Locks_[kLockOf[thread]]->Lock();
        ThreadStates_[thread].store(ssStatePaused);
        Locks_[kLockOf[thread]]->Unlock();
    }
}

void ssMediaDecoder3::StopAudioThread()
{
    Locks_[kAudioLock]->Lock();
    ThreadStates_[kAudioThread].store(ssStateExit);
    Locks_[kAudioLock]->Unlock();
    WakeThread(kAudioThread);
    // The audio thread is joined before any of its queues is touched below.
    EndThread(kAudioThread);
    Locks_[kAudioLock]->Lock();
    ThreadStates_[kAudioThread].store(ssStatePaused);
    Locks_[kAudioLock]->Unlock();
    // The output lets go of the queues before they are freed.
    if (AudioOutput_) {
        AudioOutput_->Abort();
        AudioOutput_->ClearQueues();
    }
    // A card's pull in progress ends before the queues are taken out; one after finds none.
    ssEBuffer* samples[ssMaxAudioStreams] = {};
    RunSampleQueueHook(SampleQueueStage::TakingOut);
    {
        std::lock_guard guard(SampleQueueLock_);
        for (int j = 0; j < ssMaxAudioStreams; ++j)
            samples[j] = std::exchange(SampleQueues_[j], nullptr);
        KeepSoundTail(samples);
    }
    for (int j = 0; j < ssMaxAudioStreams; ++j) {
        delete AudioPacketQueues_[j];
        AudioPacketQueues_[j] = nullptr;
        if (SampleHeaders_[j]) {
            for (int k = 0; k < ssSampleQueueLength; ++k)
                std::free(SampleHeaders_[j][k].data);
            delete[] SampleHeaders_[j];
            SampleHeaders_[j] = nullptr;
        }
        delete samples[j];
    }
    // Every in-use holder is released here, video ones included, since all holders are scanned.
    for (int i = 0; i < PacketCount_; ++i) {
        if (PacketHolders_[i].inUse) {
            av_packet_unref(PacketHolders_[i].packet);
            PacketHolders_[i].inUse = 0;
        }
    }
    // With no audio streams, StatesAre stops waiting on the audio thread's word.
    AudioStreamCount_ = 0;
}

bool ssMediaDecoder3::HoldAudioDecoding()
{
    if (!Threads_[kAudioThread])
        return false;
    Locks_[kAudioLock]->Lock();
    ThreadStates_[kAudioThread].store(ssStatePauseRequest);
    Locks_[kAudioLock]->Unlock();
    WakeThread(kAudioThread);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop polls every 400 µs for at most 5 s. The function returns true once a request was
    // made, whether or not the acknowledgement came in time.
    while (ReadState(kAudioThread) != ssStateAcknowledged && std::chrono::steady_clock::now() < deadline)
        usleep(400);
    return true;
}

void ssMediaDecoder3::FlushPacketQueues()
{
    for (int i = 0; i < PacketCount_; ++i) {
        if (PacketHolders_[i].packet)
            av_packet_unref(PacketHolders_[i].packet);
        PacketHolders_[i].inUse = 0;
    }
    QueuedVideoBytes_.store(0);
    // Only the first AudioStreamCount_ streams are flushed. The sample headers are marked empty,
    // but their buffers are kept.
    for (int j = 0; j < AudioStreamCount_; ++j) {
        if (AudioPacketQueues_[j])
            AudioPacketQueues_[j]->Flush();
        if (SampleQueues_[j])
            SampleQueues_[j]->Flush();
        if (SampleHeaders_[j])
            for (int k = 0; k < ssSampleQueueLength; ++k)
                SampleHeaders_[j][k].filled = 0;
    }
}

// The word is read under the lock that guards it, so the value is ordered with any change made
// under that same lock.
int32_t ssMediaDecoder3::ReadState(int thread)
{
    ssCriticalSection* lock = Locks_[kLockOf[thread]];
    lock->Lock();
    int32_t state = ThreadStates_[thread].load();
    lock->Unlock();
    return state;
}

int32_t ssMediaDecoder3::GetThreadState()
{
    // The reader's word stands for the engine's transport state.
    return ReadState(kReaderThread);
}

void ssMediaDecoder3::AcknowledgeAtRoundEnd(int thread)
{
    ssCriticalSection* lock = Locks_[kLockOf[thread]];
    lock->Lock();
    // Only a pending pause request becomes acknowledged. An exit or seek stored meanwhile is left
    // as it is, because the check and the store happen under one lock.
    if (ThreadStates_[thread].load() == ssStatePauseRequest)
        ThreadStates_[thread].store(ssStateAcknowledged);
    lock->Unlock();
}

void ssMediaDecoder3::LockThreadStates()
{
    // This fixed order is reader, video, audio, render, and unlocking runs in reverse. Any path
    // taking more than one of these locks must keep this order.
    Locks_[kReaderLock]->Lock();
    Locks_[kVideoLock]->Lock();
    Locks_[kAudioLock]->Lock();
    Locks_[kRenderLock]->Lock();
}

void ssMediaDecoder3::UnlockThreadStates()
{
    Locks_[kRenderLock]->Unlock();
    Locks_[kAudioLock]->Unlock();
    Locks_[kVideoLock]->Unlock();
    Locks_[kReaderLock]->Unlock();
}

bool ssMediaDecoder3::StatesAre(int32_t state) const
{
    // No locks are taken here; callers hold all four through LockThreadStates.
    return ThreadStates_[kReaderThread].load() == state && ThreadStates_[kVideoThread].load() == state &&
           ThreadStates_[kRenderThread].load() == state &&
           (AudioStreamCount_ == 0 || ThreadStates_[kAudioThread].load() == state);
}

void ssMediaDecoder3::SetThreadStates(int32_t state)
{
    LockThreadStates();
    for (auto& word : ThreadStates_)
        word.store(state);
    UnlockThreadStates();
    // The wake comes after unlocking, so a woken thread does not block on a lock still held here.
    WakeThreads();
}

bool ssMediaDecoder3::SetThreadStatesFrom(int32_t from, int32_t to)
{
    LockThreadStates();
    // The change is all or nothing: if any word differs from `from`, nothing is stored and nothing
    // is woken.
    const bool all = StatesAre(from);
    if (all)
        for (auto& word : ThreadStates_)
            word.store(to);
    UnlockThreadStates();
    if (all)
        WakeThreads();
    return all;
}

bool ssMediaDecoder3::AllThreadsInState(int32_t state)
{
    LockThreadStates();
    const bool all = StatesAre(state);
    UnlockThreadStates();
    return all;
}
