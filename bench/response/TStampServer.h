#pragma once
// The cameras of bench_response: an RTSP server per camera, in this process, serving the
// camera's main and sub-stream (rtspPair.h), each client from the clip's start. Every frame
// is stamped with the moment it is sent: at the payloader, base time + running time of the
// buffer in the media pipeline's clock, the monotonic system clock (CLOCK_MONOTONIC). The
// first frames pass the payloader while the pipeline prerolls, before its base time is set, so
// the base time is added when the stamps are read. The threads that send the frames run with
// the scheduling of the thread that made the server.

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct TSentFrame {
    int frame = 0;              // index in the clip
    std::int64_t runningNs = 0; // running time in the media pipeline
    std::int64_t sendNs = 0;    // CLOCK_MONOTONIC: the pipeline's base time + runningNs
};

// One client's play of one stream.
struct TServedStream {
    int camera = 0;
    bool sub = false;
    std::vector<TSentFrame> frames;
    int lateFrames = 0;        // reached the payloader more than kLateNs after their send time
    std::int64_t latestNs = 0; // the most any frame was late
    std::int64_t baseNs = -1;  // the pipeline's base time once it plays
    int baseTimes = 0;         // distinct base times seen while playing: 1 unless it was paused
};

class TStampServer {
public:
    static constexpr std::int64_t kLateNs = 5000000;

    // Serves main and sub (H.264 .mp4 at fps) for cameras cameras.
    TStampServer(const QString& mainClip, const QString& subClip, int cameras, int fps);
    ~TStampServer();
    TStampServer(const TStampServer&) = delete;
    TStampServer& operator=(const TStampServer&) = delete;

    bool isValid() const;
    // What goes into a camera's IP setting.
    QString address(int camera) const;
    // The streams played so far, in the order they began.
    std::vector<TServedStream> served() const;

private:
    struct TImpl; // GStreamer's headers stay out of the Qt code that includes this one
    std::unique_ptr<TImpl> mImpl;
};
