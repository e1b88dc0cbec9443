#pragma once
// What a written event clip is checked for: its length as GStreamer's discoverer reads it, and
// its pictures decoded to the end, as small grey thumbnails to compare with the source's.

#include <cameraClipApi.h>

#include <gst/app/gstappsink.h>
#include <gst/pbutils/pbutils.h>

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QThread>

#include <opencv2/core.hpp>

#include <vector>

namespace zkvtest {

// Duration in seconds the discoverer reads from file, or -1 when it cannot.
inline double discoveredSeconds(const QString& file) {
    g_autoptr(GstDiscoverer) discoverer = gst_discoverer_new(10 * GST_SECOND, nullptr);
    if (!discoverer) return -1;
    g_autofree gchar* uri = gst_filename_to_uri(file.toLocal8Bit().constData(), nullptr);
    g_autoptr(GstDiscovererInfo) info = gst_discoverer_discover_uri(discoverer, uri, nullptr);
    if (!info || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK) return -1;
    return double(gst_discoverer_info_get_duration(info)) / GST_SECOND;
}

// Width and height of the first video stream the discoverer finds in file; empty when none.
inline cv::Size discoveredVideoSize(const QString& file) {
    g_autoptr(GstDiscoverer) discoverer = gst_discoverer_new(10 * GST_SECOND, nullptr);
    if (!discoverer) return {};
    g_autofree gchar* uri = gst_filename_to_uri(file.toLocal8Bit().constData(), nullptr);
    g_autoptr(GstDiscovererInfo) info = gst_discoverer_discover_uri(discoverer, uri, nullptr);
    if (!info || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK) return {};
    GList* streams = gst_discoverer_info_get_video_streams(info);
    cv::Size size;
    if (streams) {
        auto* video = GST_DISCOVERER_VIDEO_INFO(streams->data);
        size = cv::Size(int(gst_discoverer_video_info_get_width(video)),
                        int(gst_discoverer_video_info_get_height(video)));
    }
    gst_discoverer_stream_info_list_free(streams);
    return size;
}

// Every picture of file as a 96 x 72 grey thumbnail, decoded as fast as it goes; ok is false
// when decoding stops with an error or takes longer than 60 s.
inline std::vector<cv::Mat> decodeThumbnails(const QString& file, bool& ok) {
    std::vector<cv::Mat> thumbs;
    ok = false;
    g_autoptr(GError) error = nullptr;
    GstElement* pipeline = gst_parse_launch("filesrc name=in ! decodebin ! videoconvert ! videoscale "
                                            "! video/x-raw,format=GRAY8,width=96,height=72 "
                                            "! appsink name=out sync=false",
                                            &error);
    if (!pipeline) return thumbs;
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    g_object_set(in, "location", file.toLocal8Bit().constData(), nullptr);
    gst_object_unref(in);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000 && thumbs.size() < 100000) {
        g_autoptr(GstSample) sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), GST_SECOND);
        if (!sample) {
            ok = gst_app_sink_is_eos(GST_APP_SINK(out));
            if (ok) break;
            g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
            g_autoptr(GstMessage) failure = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
            if (failure) break;
            continue;
        }
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) break;
        // GRAY8 rows of 96 bytes are 4-aligned, so the buffer has no padding.
        thumbs.push_back(cv::Mat(72, 96, CV_8UC1, map.data).clone());
        gst_buffer_unmap(buffer, &map);
    }
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return thumbs;
}

// Runs description (with a filesrc named in and a filesink named out) from source to target
// until its end; false on an error or after timeoutSeconds.
inline bool runFileToFile(const QString& description, const QString& source, const QString& target,
                          int timeoutSeconds) {
    g_autoptr(GError) error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) return false;
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(in, "location", source.toLocal8Bit().constData(), nullptr);
    g_object_set(out, "location", target.toLocal8Bit().constData(), nullptr);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    g_autoptr(GstBus) bus = gst_element_get_bus(pipeline);
    g_autoptr(GstMessage) message = gst_bus_timed_pop_filtered(
        bus, timeoutSeconds * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// people.mp4 holds one key frame only; cameras send one every second or few. This writes the
// people clip again as H.264 with a key frame every gop pictures.
inline bool makeKeyedPeopleClip(const QString& source, const QString& target, int gop) {
    return runFileToFile(QString("filesrc name=in ! decodebin ! videoconvert ! openh264enc gop-size=%1 "
                                 "bitrate=2000000 ! h264parse ! mp4mux ! filesink name=out")
                             .arg(gop),
                         source, target, 60);
}

// The people clip (768 x 576, 10 fps) under a veil of picture noise, frames pictures long (at
// most its 200), as H.264 at about bitrate bit/s with a key frame every second: the rate of a
// camera's main stream, which the people clip alone never reaches.
inline bool makeHighRateClip(const QString& source, const QString& target, int bitrate, int frames) {
    return runFileToFile(
        QString("compositor name=mix sink_1::alpha=0.15 ! identity eos-after=%2 ! videoconvert "
                "! openh264enc rate-control=bitrate bitrate=%1 gop-size=10 ! h264parse ! mp4mux "
                "! filesink name=out  filesrc name=in ! decodebin ! videoconvert ! mix.  "
                "videotestsrc pattern=snow num-buffers=%2 "
                "! video/x-raw,format=I420,width=768,height=576,framerate=10/1 ! mix.")
            .arg(bitrate)
            .arg(frames),
        source, target, 120);
}

// Index of the first thumbnail in source that shows what picture shows, or -1.
inline int findPicture(const std::vector<cv::Mat>& source, const cv::Mat& picture) {
    for (size_t i = 0; i < source.size(); ++i)
        if (cv::norm(source[i], picture, cv::NORM_INF) <= 2) return int(i);
    return -1;
}

// Where the first `checked` pictures of clip stop being pictures of source one after another
// (going round at its end): the index of the first that does not follow, or -1 when all do.
inline int runBreak(const std::vector<cv::Mat>& source, const std::vector<cv::Mat>& clip, size_t checked) {
    const int first = clip.empty() ? -1 : findPicture(source, clip.front());
    if (first < 0) return 0;
    for (size_t i = 1; i < checked && i < clip.size(); ++i)
        if (cv::norm(clip[i], source[(first + i) % source.size()], cv::NORM_INF) > 2) return int(i);
    return -1;
}

// Waits up to ms for a part file to be gone: closed, repaired, removed or set aside.
inline bool waitForPartGone(const QString& part, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (!QFile::exists(part)) return true;
        QThread::msleep(50);
    }
    return false;
}

// Waits up to ms for file to be closed: there, and its part file gone.
inline bool waitForClip(const QString& file, int ms) {
    return waitForPartGone(file + kClipPartSuffix, ms) && QFile::exists(file);
}

} // namespace zkvtest
