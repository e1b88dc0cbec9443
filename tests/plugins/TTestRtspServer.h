#pragma once
// An RTSP server on 127.0.0.1 serving a live test picture at /test (or a path of its own), in
// its own thread.

// GLib's headers use "signals" as a name, so they come before any Qt header.
#include <gst/rtsp-server/rtsp-server.h>

#include <QString>

#include <mutex>
#include <thread>

class TTestRtspServer {
public:
    // With an account, clients must log in with it (basic authentication).
    TTestRtspServer(const QString& account = QString(), const QString& password = QString());
    ~TTestRtspServer();
    TTestRtspServer(const TTestRtspServer&) = delete;
    TTestRtspServer& operator=(const TTestRtspServer&) = delete;

    // Serves this H.264 .mp4 clip from its start for each client instead of a test picture.
    void setClip(const QString& path) { mClip = path; }
    // Size of the test picture, and where it is served; before start().
    void setPicture(int width, int height) {
        mWidth = width;
        mHeight = height;
    }
    void setPath(const QString& path) { mPath = path; }
    // Listens on port (0: a free one); false when it cannot. May follow stop(), on the same port.
    bool start(int port = 0);
    // Drops every client and stops listening, as a camera that goes off the network.
    void stop();
    // A port that was free a moment ago, for a server started later.
    static int freePort();
    int port() const { return mPort; }
    // "127.0.0.1:<port>", what goes into the IP setting.
    QString address() const { return QString("127.0.0.1:%1").arg(mPort); }
    // Transport header of the last SETUP request ("RTP/AVP/TCP..." or "RTP/AVP;unicast...").
    QString lastTransport() const;
    // Clients connected now.
    int clientCount() const;
    static constexpr const char* kWidth = "320";
    static constexpr const char* kHeight = "240";

private:
    static void onClientConnected(GstRTSPServer* server, GstRTSPClient* client, gpointer self);
    static void onSetupRequest(GstRTSPClient* client, GstRTSPContext* context, gpointer self);

    QString launchLine() const;

    QString mAccount;
    QString mPassword;
    QString mClip;
    QString mPath = "/test";
    int mWidth = QByteArray(kWidth).toInt();
    int mHeight = QByteArray(kHeight).toInt();
    GMainContext* mContext = nullptr;
    GMainLoop* mLoop = nullptr;
    GstRTSPServer* mServer = nullptr;
    guint mSourceId = 0;
    std::thread mThread;
    int mPort = 0;
    mutable std::mutex mMutex;
    QString mLastTransport;
};
