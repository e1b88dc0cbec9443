/*
 * Builds an RTSP server with two mount points, each backed by a factory that describes a
 * file-to-RTP pipeline. Nothing listens until the caller attaches the server.
 */
#include "rtspPair.h"

namespace {
GstRTSPMediaFactory* mount(GstRTSPServer* server, const char* path, const char* clip) {
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    // config-interval=1 repeats the H.264 parameter sets every second within the stream.
    gchar* launch = g_strdup_printf(
        "( filesrc location=\"%s\" ! qtdemux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=1 )",
        clip);
    gst_rtsp_media_factory_set_launch(factory, launch);
    g_free(launch);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_mount_points_add_factory(mounts, path, factory);
    // Only the reference to the mount points is dropped here; they have taken over the factory, so
    // the returned pointer is borrowed.
    g_object_unref(mounts);
    return factory;
}
} // namespace

TPairServer newPairServer(const char* mainClip, const char* subClip) {
    TPairServer pair;
    pair.server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(pair.server, "127.0.0.1");
    // Port "0" lets the system choose a free one, known after attaching.
    gst_rtsp_server_set_service(pair.server, "0");
    pair.main = mount(pair.server, "/main", mainClip);
    pair.sub = mount(pair.server, "/sub", subClip);
    return pair;
}
