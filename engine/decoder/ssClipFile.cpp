// Opening a media file: demuxer over the engine's own file I/O, stream selection, time code and
// codecs; closing it again.

#include "engine/decoder/ssClipFile.h"

#include "engine/base/ssMessage.h"
#include "engine/decoder/ssStillPicture.h"
#include "engine/decoder/ssTimeCodeText.h"
#include "engine/files/ssFile.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {
constexpr int kIOBufferSize = 4096;
// Frame threads each decode a picture of their own into a buffer of their own: at 1080 10-bit
// 4:2:2 that is 8 MB a thread, for every channel. Inter-coded material needs a few of them to keep
// up; beyond that they only cost memory.
constexpr int kMaxFrameThreads = 3;

// Intra-only codecs (ProRes, DNxHD, ...) cut every picture into slices decoded side by side:
// threads share one picture, so as many as FFmpeg picks cost nothing more.
void chooseDecoderThreads(AVCodecContext* context, const AVCodec* decoder)
{
    // The codec's descriptor says whether every picture is coded on its own; a codec without a
    // descriptor is treated as inter-coded and takes the capped frame-thread path below.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(decoder->id);
    const bool intraOnly = descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY);
    if (intraOnly && (decoder->capabilities & AV_CODEC_CAP_SLICE_THREADS)) {
        context->thread_type = FF_THREAD_SLICE;
        context->thread_count = 0;
        return;
    }
    context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // hardware_concurrency may report 0 when unknown, so the clamp keeps at least one thread; on
    // an eight-core machine this gives 3, on a single core 1.
    context->thread_count = std::clamp(int(std::thread::hardware_concurrency()), 1, kMaxFrameThreads);
}

// FFmpeg's I/O over the clip's ssFile.
int readFile(void* opaque, uint8_t* buffer, int size)
{
    // The opaque pointer is the ssFile passed to avio_alloc_context in OpenDemuxer, so the file
    // must outlive the I/O context; Close frees them in that order.
    auto* file = static_cast<ssFile*>(opaque);
    if (size < 0)
        return -1;
    // Any non-positive result, an error as well as the end, is reported to the demuxer as the end
    // of the file.
    const int64_t read = file->Read(buffer, size);
    // FFmpeg takes 0 for "try again"; the end of the file has to be said as such.
    return read > 0 ? int(read) : AVERROR_EOF;
}

int64_t seekFile(void* opaque, int64_t offset, int whence)
{
    auto* file = static_cast<ssFile*>(opaque);
    // AVSEEK_FORCE is only a hint to the demuxer, so it is masked off before the mode is matched;
    // AVSEEK_SIZE asks for the size alone and moves nothing.
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return file->GetSize();
    int64_t target;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = file->GetPosition() + offset;
        break;
    case SEEK_END:
        target = file->GetSize() + offset;
        break;
    default:
        return -1;
    }
    // Every mode is turned into an absolute target first, so one range check covers all three.
    if (target < 0) {
        ssMessage(2, "Trying to seek before the beginning");
        return -1;
    }
    int64_t size = file->GetSize();
    // A target exactly at the cached size is allowed once the size is read again: with a size of
    // 1000, a target of 1000 seeks to the end, while 1001 fails only if the refreshed size is
    // still 1000.
    if (target >= size) {
        // The file may be growing while it is recorded.
        file->DropCachedSize();
        size = file->GetSize();
        if (target > size) {
            ssMessage(2, "Trying to seek too far : EOF? %ld %ld", long(size), long(target));
            return -1;
        }
    }
    return file->Seek(target, SEEK_SET);
}
} // namespace

bool ssClipShape::operator==(const ssClipShape& other) const
{
    // Aspect ratios are compared by cross-multiplying, so 16:9 and 32:18 match (16 × 18 = 9 × 32 =
    // 288); rates within a thousandth match, and only the channel counts of this shape's audio
    // streams are compared.
    return width == other.width && height == other.height && aspectNum * other.aspectDen == other.aspectNum * aspectDen &&
           fieldOrder == other.fieldOrder && std::fabs(movieRate - other.movieRate) < 0.001 &&
           audioStreams == other.audioStreams &&
           std::equal(audioChannels, audioChannels + audioStreams, other.audioChannels);
}

ssClipFile::~ssClipFile()
{
    Close();
}

int32_t ssClipFile::Open(const char* filePath, const ssOutputFormat& output, bool hasOutput)
{
    // Closing first lets an open clip be opened again without leaking its file, demuxer or codecs.
    Close();
    path = filePath ? filePath : "";
    file = new ssFile();
    if (!file->Open(path.c_str(), O_RDONLY)) {
        if (file->LastError() == ssFile::kNotRegularFile)
            ssMessage(2, "Couldn't open %s: not a regular file (a pipe, device or socket)", path.c_str());
        else
            ssMessage(2, "Couldn't open %s", path.c_str());
        Close();
        return -1;
    }
    int32_t result = OpenDemuxer();
    // The container's duration is in microseconds: 90000000 becomes 90.0 seconds; an unknown or
    // zero duration leaves the value as it was.
    if (result == 0 && format->duration != AV_NOPTS_VALUE && format->duration > 0)
        duration = double(format->duration) / 1000000.0;
    if (result == 0 && !hasOutput) {
        ssMessage(2, "No Output Device");
        result = -1;
    }
    // The steps run in order and each runs only while the result is still 0: the still check needs
    // the video stream and frame rate, the video codec needs to know whether it is a still, and
    // the audio codecs need the streams ScanStreams chose.
    if (result == 0)
        result = FindVideoStream(output);
    if (result == 0 && (still = ssStillPicture::Open(format, videoStream, frameRate)))
        duration = ssStillSeconds; // its cue's range says how long it airs
    if (result == 0) {
        ScanStreams();
        result = OpenVideoCodec();
    }
    if (result == 0)
        result = OpenAudioCodecs();
    // A failure at any step frees everything opened so far, so the clip is never left half open.
    if (result != 0)
        Close();
    return result;
}

void ssClipFile::Close()
{
    avcodec_free_context(&video);
    for (auto*& context : audio)
        avcodec_free_context(&context);
    delete still;
    still = nullptr;
    // The format context is closed before the I/O context is freed, because custom I/O is not
    // closed by avformat_close_input.
    avformat_close_input(&format);
    if (io) {
        // The buffer may have been replaced by the demuxer; free the one the context holds now.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
    delete file;
    file = nullptr;
    // Pointers and counts are reset so Shape and a later Open see a closed clip.
    videoDecoder = nullptr;
    videoStream = -1;
    audioStreamCount = 0;
    totalAudioChannels = 0;
}

ssClipShape ssClipFile::Shape() const
{
    ssClipShape shape;
    if (format && videoStream >= 0) {
        const AVCodecParameters* parameters = format->streams[videoStream]->codecpar;
        // The stream's parameters come first; the opened decoder's size is used only when the
        // container left them at zero.
        shape.width = parameters->width > 0 ? parameters->width : (video ? video->width : 0);
        shape.height = parameters->height > 0 ? parameters->height : (video ? video->height : 0);
        shape.aspectNum = parameters->sample_aspect_ratio.num;
        shape.aspectDen = parameters->sample_aspect_ratio.den;
    }
    shape.fieldOrder = fieldOrder;
    shape.movieRate = movieRate;
    shape.audioStreams = audioStreamCount;
    // Only the chosen streams' channel counts are copied; the rest of the shape's array stays
    // zero, as operator== compares no further.
    std::copy(audioChannels, audioChannels + audioStreamCount, shape.audioChannels);
    return shape;
}

int64_t ssClipFile::VideoTimestamp(double seconds) const
{
    // Engine times count from the video stream's start; the demuxer wants the stream's own clock.
    const int64_t microseconds = std::llround((seconds + startTime) * 1000000.0);
    const AVRational base = format->streams[videoStream]->time_base;
    if (base.den == 0)
        return microseconds;
    // For example 2.0 seconds with a start time of 1.4 is 3400000 microseconds, which in a 1/90000
    // time base is 306000; a time base with a zero denominator gets the microseconds unscaled.
    return av_rescale_q(microseconds, AVRational{1, 1000000}, base);
}

void ssClipFile::SeekTo(double seconds)
{
    ssSeekVideo(format, videoStream, still, VideoTimestamp(seconds));
}

int32_t ssClipFile::OpenDemuxer()
{
    const AVInputFormat* inputFormat = av_find_input_format("ffmpeg-format");
    format = avformat_alloc_context();
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
    if (!format || !buffer) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    // The context is read-only (write flag 0, no write callback) and reads and seeks through
    // readFile and seekFile over this clip's ssFile.
    io = avio_alloc_context(buffer, kIOBufferSize, 0, file, readFile, nullptr, seekFile);
    if (!io) {
        av_free(buffer);
        return AVERROR(ENOMEM);
    }
    // Marked seekable so the demuxer may move about the file through seekFile instead of reading
    // it only forward.
    io->seekable = AVIO_SEEKABLE_NORMAL;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    int result = avformat_open_input(&format, "dummyfile", inputFormat, nullptr);
    if (result < 0) {
        // avformat_open_input has freed the context, but never a caller's I/O context.
        ssMessage(2, "Error %d opening %s", result, path.c_str());
        return result;
    }
    // Reads ahead into the file to fill in codec parameters and frame rates that the container
    // headers may leave out.
    result = avformat_find_stream_info(format, nullptr);
    if (result < 0) {
        ssMessage(2, "Error %d reading stream information", result);
        return result;
    }
    return 0;
}

int32_t ssClipFile::FindVideoStream(const ssOutputFormat& output)
{
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder) {
        // A stream found with no decoder for it is reported as a missing decoder instead of a
        // success index.
        const int code = index < 0 ? index : AVERROR_DECODER_NOT_FOUND;
        ssMessage(2, "Error %d finding video stream", code);
        return code;
    }
    videoStream = index;
    videoDecoder = decoder;
    const AVStream* stream = format->streams[index];
    AVRational rate = stream->avg_frame_rate;
    if (rate.num == 0 || rate.den == 0)
        rate = stream->r_frame_rate;
    frameRate = rate.den != 0 ? av_q2d(rate) : 0.0;
    movieRate = frameRate;
    // The negated test also catches a NaN rate; a 15 fps clip counts frames at 29.97, while
    // movieRate keeps 15 for the shape.
    if (!(frameRate >= 23.0 && frameRate <= 70.0))
        frameRate = 29.97;
    // MPEG-TS and -PS clips start at an arbitrary timestamp; engine times count from the first.
    startTime = stream->start_time != AV_NOPTS_VALUE ? double(stream->start_time) * av_q2d(stream->time_base) : 0.0;
    // For that output kind the audio clock runs three output frames ahead: at 50 frames a second
    // that is 0.06 seconds; other outputs get no offset.
    audioClockOffset = output.kind == 2 && output.frameRate > 0 ? 3.0 / output.frameRate : 0.0;
    return 0;
}

void ssClipFile::ScanStreams()
{
    hasTimeCode = 0;
    timeCodeText.clear();
    std::fill(std::begin(timeCodeParts), std::end(timeCodeParts), 0);
    audioStreamCount = 0;
    bool dataTimeCode = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (!stream->codecpar)
            continue;
        const AVMediaType type = stream->codecpar->codec_type;
        // Only the first data stream whose timecode parses is used; a timecode that fails to parse
        // zeroes the parts again so a half-parsed value is never kept.
        if (type == AVMEDIA_TYPE_DATA && !dataTimeCode) {
            if (AVDictionaryEntry* entry = av_dict_get(stream->metadata, "timecode", nullptr, 0)) {
                if (ssParseTimeCode(entry->value, timeCodeParts, nullptr)) {
                    hasTimeCode = 1;
                    dataTimeCode = true;
                    timeCodeText = entry->value;
                } else {
                    ssMessage(2, "error reading timecode string %s", entry->value);
                    std::fill(std::begin(timeCodeParts), std::end(timeCodeParts), 0);
                }
            }
        } else if (type == AVMEDIA_TYPE_AUDIO) {
            const int channels = stream->codecpar->ch_layout.nb_channels;
            if (audioStreamCount >= ssMaxAudioStreams) {
                ssMessage(2, "Audio stream %u ignored: at most %d audio streams play", i, ssMaxAudioStreams);
                continue;
            }
            if (channels < 1 || channels > 64) {
                ssMessage(2, "Audio stream %u ignored: %d channels", i, channels);
                continue;
            }
            // audioStreams maps each playing slot to its stream index in the container; streams
            // over the limit or with an unusable channel count are skipped and take no slot.
            audioStreams[audioStreamCount] = int32_t(i);
            audioChannels[audioStreamCount] = channels;
            ++audioStreamCount;
        }
    }
    if (!hasTimeCode) {
        // The container's own timecode is looked at only when no data stream gave one.
        if (AVDictionaryEntry* entry = av_dict_get(format->metadata, "timecode", nullptr, 0)) {
            bool semicolon = false;
            if (ssParseTimeCode(entry->value, timeCodeParts, &semicolon)) {
                if (semicolon)
                    ssMessage(2, "Found timecode %s in avFormatContext", entry->value);
                hasTimeCode = 1;
                timeCodeText = entry->value;
            } else {
                ssMessage(2, "error reading timecode string %s", entry->value);
            }
        }
    }
    timeCodeOffset = 0.0;
    if (hasTimeCode) {
        const AVRational real = format->streams[videoStream]->r_frame_rate;
        const double fps = real.num > 0 && real.den > 0 ? av_q2d(real) : frameRate;
        // Hours, minutes, seconds and frames in seconds: 01:00:10:12 at 25 frames a second is 3600
        // + 0 + 10 + 12/25 = 3610.48.
        timeCodeOffset = timeCodeParts[0] * 3600.0 + timeCodeParts[1] * 60.0 + timeCodeParts[2] + timeCodeParts[3] / fps;
    }
}

int32_t ssClipFile::OpenVideoCodec()
{
    const AVStream* stream = format->streams[videoStream];
    video = avcodec_alloc_context3(videoDecoder);
    // The same -12 the header documents for a failed codec context allocation.
    if (!video)
        return -12;
    int result = avcodec_parameters_to_context(video, stream->codecpar);
    if (result >= 0) {
        // Giving the decoder the stream's time base lets it keep packet timestamps in the stream's
        // units.
        video->pkt_timebase = stream->time_base;
        chooseDecoderThreads(video, videoDecoder);
        // A still's picture is kept as soon as it is decoded: no frame thread may hold it back.
        if (still)
            video->thread_count = 1;
        result = avcodec_open2(video, videoDecoder, nullptr);
    }
    if (result < 0) {
        ssMessage(2, "Error %d opening video codec", result);
        return result;
    }
    pixelFormat = video->pix_fmt;
    // One picture has no fields: a still is as progressive as the movies it stands between.
    fieldOrder = still ? AV_FIELD_PROGRESSIVE : video->field_order;
    // Bottom field shown first of a top-first coded movie: half the preroll.
    if (video->field_order == AV_FIELD_TB)
        audioClockOffset /= 2.0;
    return 0;
}

int32_t ssClipFile::OpenAudioCodecs()
{
    totalAudioChannels = 0;
    for (int j = 0; j < audioStreamCount; ++j) {
        const AVStream* stream = format->streams[audioStreams[j]];
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        // A stream without a decoder gets no context and fails below with
        // AVERROR_DECODER_NOT_FOUND.
        AVCodecContext* context = decoder ? avcodec_alloc_context3(decoder) : nullptr;
        if (decoder && !context)
            return -12;
        // The context is stored before it is opened, so if opening fails the caller's Close frees
        // it.
        audio[j] = context;
        int result = decoder ? avcodec_parameters_to_context(context, stream->codecpar) : AVERROR_DECODER_NOT_FOUND;
        if (result >= 0) {
            context->pkt_timebase = stream->time_base;
            // Asks the decoder for 32-bit integer samples; the format it actually gives is read
            // back after opening.
            context->request_sample_fmt = AV_SAMPLE_FMT_S32;
            result = avcodec_open2(context, decoder, nullptr);
        }
        if (result < 0) {
            ssMessage(2, "Error %d opening audio codec", result);
            return result;
        }
        bytesPerDecodedSample = av_get_bytes_per_sample(context->sample_fmt);
        totalAudioChannels += audioChannels[j];
    }
    return 0;
}
