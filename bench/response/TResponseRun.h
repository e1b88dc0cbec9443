#pragma once
// One run of bench_response: the four cameras' servers, the program and the block reader,
// from the program's start until every camera has sent its clip to the end.

#include "TBlockWatch.h"
#include "TResponseClip.h"

#include <QString>

#include <vector>

// One client's play of one stream, as the server sent it.
struct TPlaySummary {
    int camera = 0; // 0-3
    bool sub = false;
    int frames = 0; // sent; 0 when it never played
    int firstFrame = 0;
    int lastFrame = 0;
    double startS = 0; // its first frame's send time after the run's first
};

struct TRun {
    std::vector<double> responses; // ms, the answered entries
    std::vector<double> releases;  // ms over the person hold
    int entries = 0;
    int notReady = 0;
    int falsePersons = 0;
    int dropsWithPeople = 0;
    std::vector<double> decisionsPerS; // per camera
    std::vector<double> decisionsWithPeople;
    double cpuSeconds = 0; // the program's, from every camera running to the end
    double wallSeconds = 0;
    TPollGaps gaps;
    bool realtime = false; // the reader and the servers ran SCHED_FIFO
    int lateFrames = 0;
    double latestMs = 0;
    std::vector<TPlaySummary> plays;

    int processors = 1; // the program could run on

    double cpuPercentOfOneProcessor() const { return 100.0 * cpuSeconds / wallSeconds; }
    double cpuSharePercent() const { return cpuPercentOfOneProcessor() / processors; }
};

struct TRunSetup {
    const TResponseClip* clip = nullptr;
    QString program;     // the staged ZKVMonitor
    QString home;        // its private folders
    int cores = 0;       // the program runs on processors 0 .. cores-1; 0: on every processor
    int fullPassMs = -1; // its setting; -1: the default
};

constexpr int kCameras = 4;
constexpr int kPollUs = 500; // how often the block is read

// False with error set when the run did not get through.
bool runOnce(const TRunSetup& setup, TRun& run, QString& error);
