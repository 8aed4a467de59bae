#pragma once
// A still image played as a clip: its one picture stands for a frame at every step of the
// image's rate, so a still has a timeline like a movie's and its range, its End, the hand-over to
// the next cue and the clocks work on it as they do on a movie. The reader gets the picture itself
// after each seek (the decoder decodes and keeps it) and a repeat without data for every frame
// after it (the decoder gives its kept picture the repeat's time): nothing is decoded or allocated
// per frame.

#include <cstdint>

struct AVFormatContext;
struct AVPacket;

// The length of a still whose cue names no out point: it holds as long as any show runs.
inline constexpr double ssStillSeconds = 24.0 * 3600.0;

class ssStillPicture {
public:
    ~ssStillPicture();
    ssStillPicture(const ssStillPicture&) = delete;
    ssStillPicture& operator=(const ssStillPicture&) = delete;

    // A still when the demuxer is one of single pictures and names no length; null otherwise, or
    // when its picture cannot be read.
    static ssStillPicture* Open(AVFormatContext* format, int stream, double frameRate);
    // True for a packet that repeats the picture kept by the decoder.
    static bool IsRepeat(const AVPacket* packet);

    // The next packet of the still's timeline: 0, or AVERROR_EOF past its nominal length.
    int Read(AVPacket* packet);
    // Moves the timeline to the frame of a video-stream timestamp; the picture comes again.
    void SeekTo(int64_t timestamp);

private:
    ssStillPicture() = default;

    AVPacket* picture_ = nullptr;
    int stream_ = -1;
    int64_t ticksPerFrame_ = 1;
    int64_t next_ = 0;
    int64_t end_ = 0;
    bool sendPicture_ = true;
};

// The engine reads and seeks a video stream through these, so a still's timeline stands in for
// the demuxer's (still null: the demuxer's own).
int ssReadPacket(AVFormatContext* format, ssStillPicture* still, AVPacket* packet);
int ssSeekVideo(AVFormatContext* format, int stream, ssStillPicture* still, int64_t timestamp);
