#pragma once
// What the fleet output says: the outcome of detection passes turned into MQTT messages
// (topics and payloads), with the per-camera memory that decides when something changed.

#include "config/TMonitorConfig.h"
#include "hoststatus/TStatusWriter.h"

#include <chrono>
#include <deque>
#include <string>
#include <vector>

// One outcome a detection thread hands over.
struct TFleetPass {
    int camera = 0;          // index 0-3
    bool person = false;     // a counted person is in view
    double bestScore = 0;    // best score of the counted persons, 0 without one
    std::string picturePath; // person picture written in this pass, if any
    std::string clipPath;    // event clip being written, if any
    double inferenceMs = 0;
    std::string time;   // the status block's time text of this pass
    bool paced = false; // the processor share held this pass back to the slowest pace
};

struct TFleetMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
    int qos = 0;
    // A queued message with the same key is replaced rather than followed; empty: never.
    std::string coalesceKey;
};

constexpr int kFleetStateEveryMs = 1000;

// Turns pass outcomes into messages. Not thread-safe: its owner serialises the calls.
class TFleetTracker {
public:
    using Clock = std::chrono::steady_clock;

    explicit TFleetTracker(std::string topicBase) : mBase(std::move(topicBase)) {}

    std::vector<TFleetMessage> pass(const TFleetPass& pass, Clock::time_point now);
    // Whether the camera gives pictures, and why its answer is not valid (empty: it is).
    std::vector<TFleetMessage> answerState(int camera, bool online, const std::string& invalid,
                                           const std::string& time, Clock::time_point now);
    std::vector<TFleetMessage> detectionEnded(int camera, const std::string& time, Clock::time_point now);
    // Person and state of cameras 0..cameraCount-1, for a fresh broker connection.
    std::vector<TFleetMessage> snapshot(int cameraCount) const;
    // What the status block said last: state messages give each decision's age and the arrival
    // p95 from it (null until told).
    void noteStatus(const TStatusSnapshot& status) {
        mStatus = status;
        mStatusKnown = true;
    }

    std::string availabilityTopic() const { return mBase + "availability"; }

private:
    struct TCamera {
        bool detecting = false;
        bool online = false;
        bool person = false;
        std::string invalid;   // why the answer is not valid; empty while it is
        double visitScore = 0; // best score since the person entered
        std::string clip;      // event clip of the visit, for its leave event
        double inferenceMs = 0;
        bool paced = false;
        std::string time;
        std::deque<Clock::time_point> passTimes;
        Clock::time_point lastState{};
    };

    void setPerson(int camera, bool person, const TFleetPass& pass, std::vector<TFleetMessage>& out);
    void addState(int camera, bool changed, Clock::time_point now, std::vector<TFleetMessage>& out);
    TFleetMessage personMessage(int camera) const;
    TFleetMessage stateMessage(int camera, Clock::time_point now) const;
    std::string cameraTopic(int camera, const char* leaf) const;

    std::string mBase;
    TCamera mCameras[MAX_CAMERA_CNT];
    TStatusSnapshot mStatus;
    bool mStatusKnown = false;
};
