// A still image's timeline of frames: the picture after a seek, repeats after it.

#include "engine/decoder/ssStillPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {
// Marks a repeat: a packet without data that is not the end marker (which has no time either).
constexpr int kRepeatFlag = 0x40000000;

bool IsStillDemuxer(const AVFormatContext* format)
{
    if (!format->iformat || (format->duration != AV_NOPTS_VALUE && format->duration > 0))
        return false;
    const char* name = format->iformat->name;
    const size_t length = std::strlen(name);
    // The single-image demuxers ("png_pipe", "jpeg_pipe", "tiff_pipe", ...) and the image file one.
    return (length > 5 && std::strcmp(name + length - 5, "_pipe") == 0) || std::strcmp(name, "image2") == 0;
}
} // namespace

ssStillPicture::~ssStillPicture()
{
    av_packet_free(&picture_);
}

ssStillPicture* ssStillPicture::Open(AVFormatContext* format, int stream, double frameRate)
{
    if (!IsStillDemuxer(format) || stream < 0 || frameRate <= 0.0)
        return nullptr;
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return nullptr;
    // The first video packet is the picture; a file that gives none is no still to play.
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index != stream) {
            av_packet_unref(packet);
            continue;
        }
        auto* still = new ssStillPicture();
        still->picture_ = packet;
        still->stream_ = stream;
        const AVRational base = format->streams[stream]->time_base;
        const double tick = base.num > 0 && base.den > 0 ? av_q2d(base) : 1.0 / frameRate;
        still->ticksPerFrame_ = std::max<int64_t>(1, std::llround(1.0 / (frameRate * tick)));
        still->end_ = std::llround(ssStillSeconds / tick);
        return still;
    }
    av_packet_free(&packet);
    return nullptr;
}

bool ssStillPicture::IsRepeat(const AVPacket* packet)
{
    return packet->size < 1 && (packet->flags & kRepeatFlag);
}

int ssStillPicture::Read(AVPacket* packet)
{
    if (next_ >= end_)
        return AVERROR_EOF;
    av_packet_unref(packet);
    // The picture once after each seek (a reference to its data, not a copy); repeats after it.
    if (sendPicture_ && av_packet_ref(packet, picture_) == 0)
        sendPicture_ = false;
    else
        packet->flags = kRepeatFlag;
    packet->stream_index = stream_;
    packet->pts = next_;
    packet->dts = next_;
    packet->duration = ticksPerFrame_;
    packet->flags |= AV_PKT_FLAG_KEY;
    next_ += ticksPerFrame_;
    return 0;
}

void ssStillPicture::SeekTo(int64_t timestamp)
{
    const double frames = double(std::max<int64_t>(0, timestamp)) / double(ticksPerFrame_);
    next_ = std::llround(frames) * ticksPerFrame_;
    sendPicture_ = true;
}

int ssReadPacket(AVFormatContext* format, ssStillPicture* still, AVPacket* packet)
{
    return still ? still->Read(packet) : av_read_frame(format, packet);
}

int ssSeekVideo(AVFormatContext* format, int stream, ssStillPicture* still, int64_t timestamp)
{
    if (!still)
        return avformat_seek_file(format, stream, INT64_MIN, timestamp, timestamp, 0);
    still->SeekTo(timestamp);
    return 0;
}
