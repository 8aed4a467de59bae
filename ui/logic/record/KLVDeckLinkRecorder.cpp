/*
 * Puts a DeckLink capture input and a record encoder behind the recorder interface that factory()
 * builds. The encoder reads frames from the input: start hands it the input's frame buffer, starts
 * it and then starts capture, and does nothing until openInput has succeeded or while already
 * started. startRecording and stopRecording write files while capture runs; stopInput ends
 * capture. The counters, file-size estimate and preview go to the encoder.
 */
#include "ui/logic/record/KLVDeckLinkRecorder.h"

#include "app/moviecontroller/KLVDecoderEngine.h"
#include "engine/capture/ssDeckLinkInput.h"
#include "engine/output/ssDecklinkOutput.h"
#include "engine/record/ssRecordEncoder.h"
#include "platform/gl/ssGLDriverLock.h"

#include <epoxy/gl.h>

KLVDeckLinkRecorder::KLVDeckLinkRecorder(const std::string& resourceBase)
    : input_(std::make_unique<ssDeckLinkInput>()), encoder_(std::make_unique<ssRecordEncoder>(resourceBase.c_str()))
{
    // The encoder gets a raw pointer to the input, which is why the destructor resets the encoder
    // before the input.
    encoder_->Input_ = input_.get();
}

KLVDeckLinkRecorder::~KLVDeckLinkRecorder()
{
    // Capture stops first so the encoder's last frames are the last the card delivered; the
    // encoder (which finishes a running file) goes before the input whose ring it reads.
    if (started_)
        input_->Stop();
    encoder_.reset();
    input_.reset();
}

KLVRecorderFactory KLVDeckLinkRecorder::factory()
{
    return [] { return std::make_unique<KLVDeckLinkRecorder>(KLVDecoderEngine::defaultResourceBase()); };
}

int KLVDeckLinkRecorder::openInput(ssBaseOutput* device, int modeIndex, int audioChannels)
{
    // Only a DeckLink output with an underlying card device can be opened; anything else returns
    // -1 and leaves inputOpen_ as it was.
    auto* card = dynamic_cast<ssDecklinkOutput*>(device);
    if (!card || !card->Device_)
        return -1;
    const int result = input_->Open(card->Device_, modeIndex, audioChannels);
    // The input counts as open only when Open returns 0; start depends on it.
    inputOpen_ = result == 0;
    return result;
}

KLVInputFormat KLVDeckLinkRecorder::inputFormat() const
{
    KLVInputFormat format;
    // The input reports interlacing as an int, turned into a bool here.
    int interlaced = 0;
    input_->GetInputFormat(&format.width, &format.height, &interlaced, &format.frameRate);
    format.interlaced = interlaced != 0;
    return format;
}

void KLVDeckLinkRecorder::setFilePath(const std::string& path) { encoder_->SetFilePath(path.c_str()); }
void KLVDeckLinkRecorder::setAudioMonitor(bool enabled) { encoder_->SetAudioMonitor(enabled ? 1 : 0); }

int KLVDeckLinkRecorder::openEncoder(const KLVEncoderSettings& s)
{
    // Kept for the file-size estimate made before a file is prepared.
    audioChannels_ = s.audioChannels;
    return encoder_->Open(s.format.width, s.format.height, s.format.interlaced ? 1 : 0, s.audioChannels,
                          s.durationLimit, s.format.frameRate, s.codec);
}

void KLVDeckLinkRecorder::start()
{
    if (!inputOpen_ || started_)
        return;
    encoder_->SetInputBuffer(input_->FrameBuffer_);
    encoder_->Start();
    // The encoder is started before capture; if the input fails to start, started_ stays false, so
    // stop and the destructor leave the input alone.
    started_ = input_->Start() == 0;
}

void KLVDeckLinkRecorder::stopInput()
{
    if (started_)
        input_->Stop();
    // When capture was never started this only clears the flag, so it can be called more than
    // once.
    started_ = false;
}

void KLVDeckLinkRecorder::resetBuffer() { input_->ResetBuffer(); }
void KLVDeckLinkRecorder::startRecording() { encoder_->StartRecording(); }
void KLVDeckLinkRecorder::stopRecording() { encoder_->StopRecording(); }

double KLVDeckLinkRecorder::estimatedFileSize(int codec, double seconds)
{
    // A maximum duration above zero is taken as the sign that a file has been prepared.
    if (encoder_->GetMaxDuration() > 0)
        return double(encoder_->GetEstimatedFileSize(codec, seconds));
    // Before a file is prepared the encoder's writer knows no frame rate: the same estimate from
    // the input's format.
    const KLVInputFormat format = inputFormat();
    return double(ssRecordEncoder::EstimateFileSize(codec, format.width, format.height, format.frameRate,
                                                    audioChannels_, seconds));
}

double KLVDeckLinkRecorder::elapsedTime() { return encoder_->GetElapsedTime(); }
double KLVDeckLinkRecorder::maxDuration() { return encoder_->GetMaxDuration(); }
int64_t KLVDeckLinkRecorder::framesWritten() { return encoder_->GetWrittenFrameCount(); }
int64_t KLVDeckLinkRecorder::frameCapacity() { return encoder_->GetFrameCapacity(); }
int KLVDeckLinkRecorder::repeatedFrameCount() { return encoder_->GetRepeatedFrameCount(); }
int KLVDeckLinkRecorder::noSignalFrameCount() { return encoder_->GetNoSignalFrameCount(); }
int KLVDeckLinkRecorder::oversizeFrameCount() { return encoder_->GetOversizeFrameCount(); }
float KLVDeckLinkRecorder::inputBufferHeadroom() { return encoder_->GetInputBufferHeadroom(); }
float KLVDeckLinkRecorder::writeBufferHeadroom() { return encoder_->GetWriteBufferHeadroom(); }

void KLVDeckLinkRecorder::pollPreview() { encoder_->PollPreview(); }
uint64_t KLVDeckLinkRecorder::previewStamp() { return encoder_->PreviewStamp(); }

void KLVDeckLinkRecorder::drawPreview(float x, float y, float width, float height)
{
    if (width <= 0 || height <= 0) {
        // No preview frame was published: the drawable's viewport, inset like the frame would be.
        GLint viewport[4] = {};
        {
            const ssGLDriverScope gl;
            glGetIntegerv(GL_VIEWPORT, viewport);
        }
        // A 1920 by 1080 viewport at 0,0 gives 2,2 and 1916 by 1076; a viewport 4 pixels wide or
        // less draws nothing.
        x = float(viewport[0] + 2);
        y = float(viewport[1] + 2);
        width = float(viewport[2] - 4);
        height = float(viewport[3] - 4);
        if (width <= 0 || height <= 0)
            return;
    }
    encoder_->DrawPreview(x, y, width, height);
}
