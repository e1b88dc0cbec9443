/*
 * Serves each camera's two clips over RTSP and records, for every timed buffer that reaches a
 * payloader, which clip frame it is and its running time. The constructor builds the servers on a
 * main context of their own and starts the loop thread last. From then on a new media adds a
 * stream to the shared log, and a probe on its payloader appends frames to that stream from the
 * streaming thread. served() copies the log under its mutex and turns running times into send
 * times.
 */
#include "TStampServer.h"

#include "rtspPair.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {
// Reads the same clock the factories are given, so the result can be compared with base time +
// running time.
std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// What the probes write; it lives as long as any media pipeline that stamps into it.
struct TLog {
    // The constructor fills in everything but the streams before the loop thread starts, and it is
    // only read afterwards, so takeServerScheduling reads it without the mutex.
    std::int64_t frameNs = 0;
    int server = 0;
    // The scheduling of the thread that made the server.
    int policy = SCHED_OTHER;
    sched_param priority{};
    cpu_set_t processors{};
    std::mutex mutex;
    // Guarded by the mutex. It only grows, so an index into it stays good, while a reference may
    // not outlast the lock because push_back can move the elements.
    std::vector<TServedStream> streams;
};

// Numbers the servers from 1, which leaves 0 to mean that a thread has taken no scheduling yet.
std::atomic<int> servers{0};

// GLib starts the streaming threads with a scheduling of its own; the thread that sends the
// frames takes the server's, so that it keeps time on a busy machine.
void takeServerScheduling(const TLog& log) {
    // Kept per thread, so the system calls are made once and not for every frame. It holds the
    // server's number rather than a flag, because a reused thread may later send for another
    // server.
    thread_local int taken = 0;
    if (taken == log.server) return;
    pthread_setschedparam(pthread_self(), log.policy, &log.priority);
    sched_setaffinity(0, sizeof(log.processors), &log.processors);
    taken = log.server;
}

struct TMount {
    std::shared_ptr<TLog> log;
    int camera;
    bool sub;
};

struct TPlay {
    std::shared_ptr<TLog> log;
    size_t stream;
};

GstPadProbeReturn onBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    const TPlay* play = static_cast<const TPlay*>(data);
    takeServerScheduling(*play->log);
    const GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    // The segment maps buffer timestamps to running and stream time. It points into the event, so
    // the reference is given back only after both conversions.
    GstEvent* event = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!event) return GST_PAD_PROBE_OK;
    const GstSegment* segment = nullptr;
    gst_event_parse_segment(event, &segment);
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // GStreamer's invalid time is all ones, which becomes -1 as a signed number; a buffer outside
    // the segment is thus caught by the checks for negative values below.
    const std::int64_t runningNs = std::int64_t(gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts));
    const std::int64_t streamNs = std::int64_t(gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts));
    gst_event_unref(event);
    if (!GST_CLOCK_TIME_IS_VALID(pts) || runningNs < 0 || streamNs < 0) return GST_PAD_PROBE_OK;
    GstElement* pay = GST_ELEMENT(GST_PAD_PARENT(pad));
    const bool playing = GST_STATE(pay) == GST_STATE_PLAYING;
    const std::int64_t baseNs = std::int64_t(gst_element_get_base_time(pay));

    TLog& log = *play->log;
    std::lock_guard<std::mutex> lock(log.mutex);
    TServedStream& stream = log.streams[play->stream];
    // Rounds to the nearest frame. At 25 fps frameNs is 40000000, so a stream time of 79999999
    // gives 99999999 / 40000000 = frame 2, where plain division would give 1.
    stream.frames.push_back(TSentFrame{int((streamNs + log.frameNs / 2) / log.frameNs), runningNs, 0});
    if (!playing) return GST_PAD_PROBE_OK;
    // The first base time counts as a change from -1, so an unbroken play ends with baseTimes at
    // 1.
    if (baseNs != stream.baseNs) {
        stream.baseNs = baseNs;
        ++stream.baseTimes;
    }
    // A frame due at 10.080 s that passes at 10.087 s is 7 ms late and counts against the 5 ms
    // limit. An early frame gives a negative value and leaves latestNs as it was.
    const std::int64_t late = monotonicNs() - (baseNs + runningNs);
    stream.latestNs = std::max(stream.latestNs, late);
    if (late > TStampServer::kLateNs) ++stream.lateFrames;
    return GST_PAD_PROBE_OK;
}

void onMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
    const TMount* mount = static_cast<const TMount*>(data);
    size_t stream = 0;
    {
        // The stream is entered before the probe is added, so its index exists when the first
        // buffer arrives.
        std::lock_guard<std::mutex> lock(mount->log->mutex);
        stream = mount->log->streams.size();
        TServedStream served;
        served.camera = mount->camera;
        served.sub = mount->sub;
        mount->log->streams.push_back(served);
    }
    GstElement* bin = gst_rtsp_media_get_element(media);
    GstElement* pay = gst_bin_get_by_name(GST_BIN(bin), "pay0");
    GstPad* pad = gst_element_get_static_pad(pay, "sink");
    // The probe owns the TPlay and frees it through the callback when it is removed.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onBuffer, new TPlay{mount->log, stream},
                      [](gpointer play) { delete static_cast<TPlay*>(play); });
    gst_object_unref(pad);
    gst_object_unref(pay);
    gst_object_unref(bin);
}

GstRTSPFilterResult closeClient(GstRTSPServer*, GstRTSPClient*, gpointer) {
    return GST_RTSP_FILTER_REMOVE;
}
} // namespace

struct TStampServer::TImpl {
    std::shared_ptr<TLog> log = std::make_shared<TLog>();
    GstClock* clock = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    std::thread thread;
    std::vector<TPairServer> servers;
    std::vector<guint> sources;
    std::vector<int> ports;
    bool valid = false;
};

TStampServer::TStampServer(const QString& mainClip, const QString& subClip, int cameras, int fps)
    : mImpl(std::make_unique<TImpl>()) {
    gst_init(nullptr, nullptr);
    TImpl& d = *mImpl;
    d.log->frameNs = GST_SECOND / fps;
    d.log->server = ++servers;
    pthread_getschedparam(pthread_self(), &d.log->policy, &d.log->priority);
    sched_getaffinity(0, sizeof(d.log->processors), &d.log->processors);
    // A new GStreamer object has a floating reference; sinking it makes it the server's own, which
    // the destructor gives back.
    d.clock = GST_CLOCK(gst_object_ref_sink(
        g_object_new(GST_TYPE_SYSTEM_CLOCK, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr)));
    d.context = g_main_context_new();
    d.loop = g_main_loop_new(d.context, FALSE);
    const QByteArray main = mainClip.toLocal8Bit();
    const QByteArray sub = subClip.toLocal8Bit();
    for (int camera = 0; camera < cameras; ++camera) {
        const TPairServer pair = newPairServer(main.constData(), sub.constData());
        d.servers.push_back(pair);
        for (GstRTSPMediaFactory* factory : {pair.main, pair.sub}) {
            gst_rtsp_media_factory_set_clock(factory, d.clock);
            g_signal_connect_data(
                factory, "media-configure", G_CALLBACK(onMediaConfigure),
                new TMount{d.log, camera, factory == pair.sub},
                [](gpointer mount, GClosure*) { delete static_cast<TMount*>(mount); }, GConnectFlags(0));
        }
        // The port is known only once the server is attached. On failure the constructor leaves
        // with valid still false and no thread started, a state the destructor copes with.
        const guint source = gst_rtsp_server_attach(pair.server, d.context);
        if (source == 0) return;
        d.sources.push_back(source);
        d.ports.push_back(gst_rtsp_server_get_bound_port(pair.server));
    }
    d.thread = std::thread([&d] { g_main_loop_run(d.loop); });
    d.valid = true;
}

// The order matters: clients are closed first, then the loop is stopped and joined, and only then
// are the sources, servers and context it was using released.
TStampServer::~TStampServer() {
    TImpl& d = *mImpl;
    for (const TPairServer& pair : d.servers)
        gst_rtsp_server_client_filter(pair.server, closeClient, nullptr);
    if (d.thread.joinable()) {
        g_main_loop_quit(d.loop);
        d.thread.join();
    }
    for (guint source : d.sources)
        g_source_destroy(g_main_context_find_source_by_id(d.context, source));
    for (const TPairServer& pair : d.servers)
        g_object_unref(pair.server);
    g_main_loop_unref(d.loop);
    g_main_context_unref(d.context);
    gst_object_unref(d.clock);
}

bool TStampServer::isValid() const {
    return mImpl->valid;
}

// Cameras count from 0; one without a bound port makes at() throw.
QString TStampServer::address(int camera) const {
    return QString("127.0.0.1:%1").arg(mImpl->ports.at(size_t(camera)));
}

std::vector<TServedStream> TStampServer::served() const {
    std::vector<TServedStream> streams;
    {
        std::lock_guard<std::mutex> lock(mImpl->log->mutex);
        streams = mImpl->log->streams;
    }
    for (TServedStream& stream : streams) {
        // Such a stream stays in the list without frames, so a caller still sees that it was
        // opened.
        if (stream.baseNs < 0) stream.frames.clear(); // it never played
        for (TSentFrame& frame : stream.frames)
            frame.sendNs = stream.baseNs + frame.runningNs;
    }
    return streams;
}
