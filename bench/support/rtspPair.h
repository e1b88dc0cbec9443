#pragma once
// A network camera's two streams served by an RTSP server, as TStreamPair::cameraJson names them.

#include <gst/rtsp-server/rtsp-server.h>

struct TPairServer {
    GstRTSPServer* server = nullptr;     // owned by the caller
    GstRTSPMediaFactory* main = nullptr; // owned by the server
    GstRTSPMediaFactory* sub = nullptr;
};

// Serves the H.264 .mp4 clips at /main and /sub on 127.0.0.1, on a free port once attached.
// Each is sent as it is, paced at its own rate, from its start for each client; the
// payloader is named "pay0".
TPairServer newPairServer(const char* mainClip, const char* subClip);
