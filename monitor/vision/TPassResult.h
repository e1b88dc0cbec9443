#pragma once
// What one detection pass decided, built once and handed to its consumers in order: the status
// block first, then the pane's overlay, person pictures, clips and the fleet output.

#include <InferKit.h>

#include <QMetaType>

#include <opencv2/core.hpp>

#include <chrono>
#include <string>
#include <vector>

// The boxes the overlay draws, with the size of the frame they were found on.
struct TOverlayBoxes {
    std::vector<TDetectRes> results;
    int width = 0;
    int height = 0;
};
Q_DECLARE_METATYPE(TOverlayBoxes)

struct TPassResult {
    using Clock = std::chrono::steady_clock;

    int camera = 0;              // index 0-3
    Clock::time_point decidedAt; // when the answer was decided
    long long arrivalNs = 0;     // CLOCK_MONOTONIC time the plug-in got the frame; 0: unknown
    TOverlayBoxes boxes;         // every detection of the frame decided on
    std::vector<size_t> counted; // indices into boxes.results of the persons in a zone
    bool personSeen = false;     // a counted person in this frame
    bool person = false;         // the held answer the host is given
    int personHoldMs = 0;        // how long a person seen is held
    unsigned reasons = 0;        // why the answer is not valid (TInvalidReason), 0 when valid
    bool inferred = true;        // false: the picture had not changed, the last decision was kept
    bool paced = false;          // the processor share held this pass back to the slowest pace
    double inferenceMs = 0;
    double bestScore = 0; // of the counted persons
    cv::Mat frame;        // the frame decided on, for pictures

    // Filled by consumers for those after them.
    std::string picturePath;
    std::string clipPath;
};

// One step a pass result goes through; a consumer may add what it produced for the next ones.
class TPassConsumer {
public:
    virtual ~TPassConsumer() = default;
    virtual void take(TPassResult& pass) = 0;
};
