/*
 * Serves a generated picture or an .mp4 clip over RTSP to tests, from a GLib main loop on its own
 * thread. start() builds the context, loop, server and media factory, attaches the server and only
 * then starts the thread; stop() runs it all down in a fixed order, and start() and the destructor
 * call it too. The callbacks run off the test's thread, so the last Transport header is shared
 * under mMutex.
 */
#include "TTestRtspServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
GstRTSPFilterResult dropClient(GstRTSPServer*, GstRTSPClient*, gpointer) {
    return GST_RTSP_FILTER_REMOVE;
}
} // namespace

TTestRtspServer::TTestRtspServer(const QString& account, const QString& password)
    : mAccount(account), mPassword(password) {}

TTestRtspServer::~TTestRtspServer() {
    stop();
}

int TTestRtspServer::freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 in the zeroed address lets the system choose, and getsockname() tells which one it
    // took. On failure the result is 0, which start() takes as any free port.
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (fd >= 0) close(fd);
    return ok ? ntohs(address.sin_port) : 0;
}

QString TTestRtspServer::launchLine() const {
    if (!mClip.isEmpty())
        return QString("( filesrc location=\"%1\" ! qtdemux ! h264parse ! rtph264pay name=pay0 pt=96 "
                       "config-interval=1 )")
            .arg(mClip);
    // At 15 frames a second, a key frame every 15 frames makes one a second, so a client that
    // joins late soon has a picture it can decode.
    return QString("( videotestsrc is-live=true pattern=ball ! video/x-raw,width=%1,height=%2,framerate=15/1 "
                   "! openh264enc gop-size=15 ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=1 )")
        .arg(mWidth)
        .arg(mHeight);
}

bool TTestRtspServer::start(int port) {
    if (!gst_is_initialized()) gst_init(nullptr, nullptr);
    // A server still running is ended first; assigning to a thread that is still joinable would
    // terminate the program.
    stop();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLastTransport.clear();
    }
    mContext = g_main_context_new();
    mLoop = g_main_loop_new(mContext, FALSE);
    mServer = gst_rtsp_server_new();
    gst_rtsp_server_set_address(mServer, "127.0.0.1");
    gst_rtsp_server_set_service(mServer, QByteArray::number(port).constData());

    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launchLine().toUtf8().constData());
    if (!mAccount.isEmpty()) {
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        // The role in the token must be the one given to the factory below, or a client with the
        // right password gets no access to the stream.
        GstRTSPToken* token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
        gchar* basic =
            gst_rtsp_auth_make_basic(mAccount.toUtf8().constData(), mPassword.toUtf8().constData());
        gst_rtsp_auth_add_basic(auth, basic, token);
        g_free(basic);
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(mServer, auth);
        g_object_unref(auth);
        gst_rtsp_media_factory_add_role(factory, "viewer", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN,
                                        TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE,
                                        nullptr);
    }
    // The mount points take over the factory, so it is not released here, while the reference to
    // the mount points is.
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(mServer);
    gst_rtsp_mount_points_add_factory(mounts, mPath.toUtf8().constData(), factory);
    g_object_unref(mounts);
    g_signal_connect(mServer, "client-connected", G_CALLBACK(onClientConnected), this);

    mSourceId = gst_rtsp_server_attach(mServer, mContext);
    if (!mSourceId) return false;
    mPort = gst_rtsp_server_get_bound_port(mServer);
    mThread = std::thread([this] { g_main_loop_run(mLoop); });
    return mPort > 0;
}

void TTestRtspServer::stop() {
    if (!mLoop) return;
    // Listening ends first, so no client can connect after the present ones are dropped.
    if (GSource* source = g_main_context_find_source_by_id(mContext, mSourceId)) g_source_destroy(source);
    g_list_free_full(gst_rtsp_server_client_filter(mServer, dropClient, nullptr), g_object_unref);
    // Let the loop finish closing the clients, then end it.
    GSource* quit = g_timeout_source_new(200);
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        mLoop, nullptr);
    g_source_attach(quit, mContext);
    g_source_unref(quit);
    // The thread uses mLoop until it returns, so it is joined before anything is released; after a
    // failed attach in start() there is none.
    if (mThread.joinable()) mThread.join();
    g_main_loop_unref(mLoop);
    mLoop = nullptr;
    g_main_context_unref(mContext);
    mContext = nullptr;
    g_object_unref(mServer);
    mServer = nullptr;
}

QString TTestRtspServer::lastTransport() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLastTransport;
}

int TTestRtspServer::clientCount() const {
    if (!mServer) return 0;
    GList* clients = gst_rtsp_server_client_filter(mServer, nullptr, nullptr);
    const int count = static_cast<int>(g_list_length(clients));
    g_list_free_full(clients, g_object_unref);
    return count;
}

void TTestRtspServer::onClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer self) {
    g_signal_connect(client, "setup-request", G_CALLBACK(onSetupRequest), self);
}

void TTestRtspServer::onSetupRequest(GstRTSPClient*, GstRTSPContext* context, gpointer self) {
    auto* server = static_cast<TTestRtspServer*>(self);
    gchar* transport = nullptr;
    // The text belongs to the request and is copied, not freed; a request without the header keeps
    // the last value.
    if (gst_rtsp_message_get_header(context->request, GST_RTSP_HDR_TRANSPORT, &transport, 0) != GST_RTSP_OK)
        return;
    std::lock_guard<std::mutex> lock(server->mMutex);
    server->mLastTransport = QString::fromUtf8(transport);
}
