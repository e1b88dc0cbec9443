/*
 * Turns detection outcomes into MQTT messages by comparing each with what is remembered for that
 * camera. pass, answerState and detectionEnded follow one path: work out whether anything changed,
 * overwrite the record, let setPerson queue the person message and its event on a change, then let
 * addState queue the state. The order matters, since the comparison needs the old values and the
 * state text the new ones. snapshot rebuilds the current messages from the same records without
 * altering them.
 */
#include "fleet/TFleetMessages.h"

#include <ZKQBase.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace {
constexpr auto kFpsWindow = std::chrono::seconds(2);

std::string compactJson(const QJsonObject& obj) {
    return QJsonDocument(obj).toJson(QJsonDocument::Compact).toStdString();
}

bool validCamera(int camera) {
    return camera >= 0 && camera < MAX_CAMERA_CNT;
}

double tenths(double value) {
    return std::round(value * 10) / 10;
}
} // namespace

std::string TFleetTracker::cameraTopic(int camera, const char* leaf) const {
    // The base is joined as it is, so it must bring its own trailing slash; index 0 becomes
    // camera1.
    return mBase + "camera" + std::to_string(camera + 1) + "/" + leaf;
}

TFleetMessage TFleetTracker::personMessage(int camera) const {
    const std::string topic = cameraTopic(camera, "person");
    // Retained, so a later subscriber gets the current value at once; keyed by topic, so a newer
    // value replaces one still queued.
    return {topic, mCameras[camera].person ? "ON" : "OFF", true, 1, topic};
}

TFleetMessage TFleetTracker::stateMessage(int camera, Clock::time_point now) const {
    const TCamera& c = mCameras[camera];
    double fps = 0;
    // Old times are dropped only when a new pass arrives, so a stalled camera is caught here and
    // reports 0 once its last pass is two seconds old. The passes span one gap fewer than their
    // number: 11 passes over 1 s give 10.
    if (c.passTimes.size() >= 2 && now - c.passTimes.back() < kFpsWindow) {
        const double span = std::chrono::duration<double>(c.passTimes.back() - c.passTimes.front()).count();
        if (span > 0) fps = double(c.passTimes.size() - 1) / span;
    }
    // running is what the status block's running byte says: a valid answer of a detecting camera.
    QJsonObject state{{"running", c.detecting && c.online && c.invalid.empty()},
                      {"person", c.person},
                      {"time", zkq::str2qstr(c.time)},
                      {"camera_online", c.online},
                      {"invalid", zkq::str2qstr(c.invalid)},
                      {"detect_fps", tenths(fps)},
                      {"inference_ms", tenths(c.inferenceMs)},
                      {"paced", c.detecting && c.paced},
                      {"decision_age_ms", QJsonValue::Null},
                      {"arrival_to_block_p95_ms", QJsonValue::Null},
                      {"arrival_samples", QJsonValue::Null}};
    // A default time point means no decision yet, and the age stays null. A decision stamped later
    // than now counts as age 0 rather than a negative one.
    if (mStatusKnown && mStatus.decidedAt[camera] != TStatusSnapshot::Clock::time_point()) {
        const auto age = std::max(now - mStatus.decidedAt[camera], Clock::duration::zero());
        state.insert("decision_age_ms",
                     double(std::chrono::duration_cast<std::chrono::milliseconds>(age).count()));
    }
    if (mStatusKnown) {
        const TArrivalStats& arrival = mStatus.arrival[camera];
        // Without samples the p95 stays null, while the sample count is still sent.
        if (arrival.p95Us != TArrivalStats::kNoSamples)
            state.insert("arrival_to_block_p95_ms", tenths(arrival.p95Us / 1000.0));
        state.insert("arrival_samples", double(arrival.samples));
    }
    const std::string topic = cameraTopic(camera, "state");
    return {topic, compactJson(state), false, 0, topic};
}

void TFleetTracker::setPerson(int camera, bool person, const TFleetPass& pass,
                              std::vector<TFleetMessage>& out) {
    TCamera& c = mCameras[camera];
    // Raised before the early return so that the whole visit counts: with scores 0.61 and then
    // 0.874, enter carries 0.61 and leave 0.874.
    if (person) c.visitScore = std::max(c.visitScore, pass.bestScore);
    if (person == c.person) return;
    c.person = person;
    out.push_back(personMessage(camera));
    QJsonObject event{{"camera", camera + 1},
                      {"type", person ? "enter" : "leave"},
                      {"time", zkq::str2qstr(pass.time)},
                      {"score", std::round(c.visitScore * 1000) / 1000}};
    if (person && !pass.picturePath.empty()) event.insert("picture", zkq::str2qstr(pass.picturePath));
    // A leave that comes without a pass (camera lost) names the clip of the enter.
    if (person || !pass.clipPath.empty()) c.clip = pass.clipPath;
    if (!c.clip.empty()) event.insert("clip", zkq::str2qstr(c.clip));
    // The empty key keeps a queued enter from being replaced by the leave that follows it.
    out.push_back({mBase + "events", compactJson(event), false, 1, std::string()});
    if (!person) {
        c.visitScore = 0;
        c.clip.clear();
    }
}

void TFleetTracker::addState(int camera, bool changed, Clock::time_point now,
                             std::vector<TFleetMessage>& out) {
    TCamera& c = mCameras[camera];
    // An unchanged camera sends its state at most once per kFleetStateEveryMs; a change goes out
    // at once and restarts that interval.
    if (!changed && now - c.lastState < std::chrono::milliseconds(kFleetStateEveryMs)) return;
    c.lastState = now;
    out.push_back(stateMessage(camera, now));
}

std::vector<TFleetMessage> TFleetTracker::pass(const TFleetPass& pass, Clock::time_point now) {
    std::vector<TFleetMessage> out;
    if (!validCamera(pass.camera)) return out;
    TCamera& c = mCameras[pass.camera];
    const bool changed = !c.detecting || !c.online || !c.invalid.empty() || c.person != pass.person;
    c.detecting = c.online = true;
    c.invalid.clear();
    c.inferenceMs = pass.inferenceMs;
    c.paced = pass.paced;
    c.time = pass.time;
    c.passTimes.push_back(now);
    // The time just added is now itself, so the loop stops there at the latest and front never
    // meets an empty deque.
    while (now - c.passTimes.front() > kFpsWindow)
        c.passTimes.pop_front();
    setPerson(pass.camera, pass.person, pass, out);
    addState(pass.camera, changed, now, out);
    return out;
}

std::vector<TFleetMessage> TFleetTracker::answerState(int camera, bool online, const std::string& invalid,
                                                      const std::string& time, Clock::time_point now) {
    std::vector<TFleetMessage> out;
    if (!validCamera(camera)) return out;
    TCamera& c = mCameras[camera];
    const bool changed = !c.detecting || c.online != online || c.invalid != invalid;
    c.detecting = true;
    c.online = online;
    c.invalid = invalid;
    c.time = time;
    c.passTimes.clear();
    // Only the time is filled in: setPerson goes by its camera argument, and the empty clip path
    // makes the leave event use the remembered clip.
    TFleetPass gone;
    gone.time = time;
    // An answer that is not valid has no person in view for anyone relying on it.
    if (!online || !invalid.empty()) setPerson(camera, false, gone, out);
    addState(camera, changed, now, out);
    return out;
}

std::vector<TFleetMessage> TFleetTracker::detectionEnded(int camera, const std::string& time,
                                                         Clock::time_point now) {
    std::vector<TFleetMessage> out;
    if (!validCamera(camera)) return out;
    TCamera& c = mCameras[camera];
    const bool changed = c.detecting;
    // online is left as it was, so camera_online keeps its last known value after detection stops.
    c.detecting = false;
    c.paced = false;
    c.invalid.clear();
    c.time = time;
    c.passTimes.clear();
    TFleetPass gone;
    gone.time = time;
    setPerson(camera, false, gone, out);
    addState(camera, changed, now, out);
    return out;
}

// lastState stays untouched, so a snapshot does not delay the next periodic state message.
std::vector<TFleetMessage> TFleetTracker::snapshot(int cameraCount) const {
    std::vector<TFleetMessage> out;
    const auto now = Clock::now();
    for (int i = 0; i < std::min(cameraCount, MAX_CAMERA_CNT); ++i) {
        out.push_back(personMessage(i));
        out.push_back(stateMessage(i, now));
    }
    return out;
}
