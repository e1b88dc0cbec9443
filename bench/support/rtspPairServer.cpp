// bench_rtsp_pair MAIN.mp4 SUB.mp4: serves a camera's two streams on 127.0.0.1 at /main and
// /sub (H.264 clips, sent as they are, paced at their own rate), on a free port printed as
// the first line of standard output. Runs until its standard input closes, so that it never
// outlives the benchmark that started it.
#include "rtspPair.h"

#include <cstdio>
#include <thread>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_rtsp_pair MAIN.mp4 SUB.mp4\n");
        return 2;
    }
    gst_init(nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GstRTSPServer* server = newPairServer(argv[1], argv[2]).server;
    if (!gst_rtsp_server_attach(server, nullptr)) {
        std::fprintf(stderr, "bench_rtsp_pair: cannot listen\n");
        return 1;
    }
    std::printf("%d\n", gst_rtsp_server_get_bound_port(server));
    std::fflush(stdout);
    std::thread watch([loop] {
        while (std::getchar() != EOF) {
        }
        g_main_loop_quit(loop);
    });
    g_main_loop_run(loop);
    watch.join();
    g_object_unref(server);
    g_main_loop_unref(loop);
    return 0;
}
