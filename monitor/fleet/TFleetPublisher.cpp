/*
 * Carries detection results to an MQTT broker over one thread that owns the connection. Detection
 * threads enter through handOver, where the tracker turns an outcome into messages and the queue
 * takes them, both under mMutex; the publishing thread pops them in drain and sends them outside
 * that lock. The thread's life is a chain: run calls connectOnce for one client, connectionLoop
 * serves it until mStopping, and takePending either adopts new settings or ends the thread.
 * startPublishing and stopPublishing steer it through mPending, mStopping and mWake.
 * libmosquitto's callbacks keep mConnected, which decides whether anything is drained.
 */
#include "fleet/TFleetPublisher.h"

#include "config/TMonitorConfig.h"

#include <zkvFunctions.h>

#include <QMutexLocker>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

namespace {
constexpr int kLoopMs = 50;
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 60000;
// In seconds. By the MQTT standard a broker gives up on a client silent for one and a half times
// this, 22.5 s here, and then publishes the will set in configure.
constexpr int kKeepAliveS = 15;
constexpr int kGoodbyeMs = 2000;
constexpr unsigned long kStopWaitMs = 5000;

const char* kOnline = "online";
const char* kOffline = "offline";

std::once_flag libraryReady;
} // namespace

// libmosquitto calls back with the object given to mosquitto_new.
struct TFleetCallbacks {
    static void connected(mosquitto* mosq, void* self, int rc) {
        static_cast<TFleetPublisher*>(self)->onConnect(mosq, rc);
    }
    static void disconnected(mosquitto*, void* self, int rc) {
        static_cast<TFleetPublisher*>(self)->onDisconnect(rc);
    }
    // For a QoS 1 message this comes when the broker has acknowledged it; comparing ids keeps
    // acknowledgements of earlier messages from ending the wait in sayOffline.
    static void published(mosquitto*, void* self, int mid) {
        auto* p = static_cast<TFleetPublisher*>(self);
        if (mid == p->mOfflineMid) p->mOfflineSent = true;
    }
};

TFleetPublisher::~TFleetPublisher() {
    stopPublishing();
}

std::string TFleetPublisher::brokerName() const {
    return "MQTT broker " + mSettings.host + ":" + std::to_string(mSettings.port);
}

bool TFleetPublisher::usable(const TFleetSettings& settings) {
    if (!settings.enabled) return false;
    const std::string problem = settings.problem();
    if (problem.empty()) {
        const std::string warning = settings.clearLoginWarning();
        if (!warning.empty()) zkv::APPshowMessage(warning, zkv::LK_FAILURE);
        return true;
    }
    zkv::APPshowMessage("fleet output off: " + problem, zkv::LK_FAILURE);
    return false;
}

bool TFleetPublisher::startPublishing(const TFleetSettings& settings) {
    const bool wanted = usable(settings);
    if (wanted) std::call_once(libraryReady, [] { mosquitto_lib_init(); });
    {
        QMutexLocker lock(&mMutex);
        if (isRunning() && !mEnding) {
            // With output no longer wanted, mPending stays empty: the thread ends its connection,
            // finds nothing in takePending and returns.
            mPending = wanted ? std::optional<TFleetSettings>(settings) : std::nullopt;
            mStopping = true;
            mWake.wakeAll();
            return wanted;
        }
    }
    wait(); // a thread that is ending has only its return left
    if (!wanted) {
        mActive = false;
        return false;
    }
    QMutexLocker lock(&mMutex);
    adopt(settings);
    mEnding = false;
    start();
    return true;
}

// With mMutex held, while no connection runs.
void TFleetPublisher::adopt(const TFleetSettings& settings) {
    mSettings = settings;
    mTracker = std::make_unique<TFleetTracker>(settings.topicBase());
    // What is left was queued for the previous connection and its tracker, perhaps under other
    // topics.
    while (mQueue.pop()) {
    }
    mStopping = false;
    mActive = true;
}

void TFleetPublisher::stopPublishing() {
    {
        QMutexLocker lock(&mMutex);
        // Without this, takePending could open another connection instead of ending the thread.
        mPending.reset();
        mStopping = true;
        mWake.wakeAll();
    }
    if (!wait(kStopWaitMs)) zkv::APPshowMessage("fleet output did not stop in time", zkv::LK_FAILURE);
    mActive = false;
}

void TFleetPublisher::enqueue(const std::vector<TFleetMessage>& messages) {
    for (const TFleetMessage& m : messages)
        mQueue.push(m);
}

// The status is taken before mMutex, so that the status writer's lock and ours never nest.
template <typename Make> void TFleetPublisher::handOver(Make make) {
    const std::optional<TStatusSnapshot> status =
        mStatus ? std::optional<TStatusSnapshot>(mStatus()) : std::nullopt;
    // make runs under the same lock as enqueue, so messages of several detection threads are
    // queued in the order the tracker took their outcomes.
    QMutexLocker lock(&mMutex);
    if (status) mTracker->noteStatus(*status);
    enqueue(make(*mTracker, TFleetTracker::Clock::now()));
}

void TFleetPublisher::passDone(TFleetPass pass) {
    if (!mActive) return;
    pass.time = zkv::getCurrentTime(0);
    handOver([&](TFleetTracker& tracker, TFleetTracker::Clock::time_point now) {
        return tracker.pass(pass, now);
    });
}

// TCameraAnswer::setReason calls this with its own mutex held, so nothing reached from here may
// wait for that mutex.
void TFleetPublisher::answerState(int camera, bool online, const std::string& invalid) {
    if (!mActive) return;
    const std::string time = zkv::getCurrentTime(0);
    handOver([&](TFleetTracker& tracker, TFleetTracker::Clock::time_point now) {
        return tracker.answerState(camera, online, invalid, time, now);
    });
}

void TFleetPublisher::detectionEnded(int camera) {
    if (!mActive) return;
    const std::string time = zkv::getCurrentTime(0);
    handOver([&](TFleetTracker& tracker, TFleetTracker::Clock::time_point now) {
        return tracker.detectionEnded(camera, time, now);
    });
}

// One connection after the other: the next starts only once the last one is destroyed.
void TFleetPublisher::run() {
    do
        connectOnce();
    while (takePending());
}

// The settings of the next connection, if the GUI thread left any; otherwise the thread ends.
bool TFleetPublisher::takePending() {
    QMutexLocker lock(&mMutex);
    if (!mPending) {
        // Set under the same lock that found mPending empty: startPublishing either leaves its
        // settings before this check or sees mEnding and starts the thread anew, so none get lost.
        mEnding = true;
        mActive = false;
        return false;
    }
    adopt(*mPending);
    mPending.reset();
    return true;
}

void TFleetPublisher::connectOnce() {
    // A broker closes the older of two connections with the same client id, so prefix and node
    // name together must differ between monitors. The default prefix on a host named pc1 gives
    // zkvmonitor-zkvmonitor-pc1.
    const std::string clientId = "zkvmonitor-" + mSettings.topicPrefix + "-" + mSettings.effectiveNodeName();
    mosquitto* mosq = mosquitto_new(clientId.c_str(), true, this);
    if (!mosq) {
        zkv::APPshowMessage("fleet output off: no MQTT client could be created", zkv::LK_FAILURE);
        return;
    }
    if (configure(mosq)) connectionLoop(mosq);
    mosquitto_destroy(mosq);
    mConnected = false;
    zkv::outPutDebugString("fleet output stopped");
}

// Will, login and TLS must be in place before the connection is opened. False, given only for an
// unusable CA file, makes connectOnce skip the connection instead of retrying.
bool TFleetPublisher::configure(mosquitto* mosq) {
    mosquitto_connect_callback_set(mosq, &TFleetCallbacks::connected);
    mosquitto_disconnect_callback_set(mosq, &TFleetCallbacks::disconnected);
    mosquitto_publish_callback_set(mosq, &TFleetCallbacks::published);
    // The broker says "offline" for us when this process dies or loses the network.
    const std::string availability = mSettings.topicBase() + "availability";
    // QoS 1 and retained, like the online message on the same topic, so a later subscriber also
    // learns the last state.
    mosquitto_will_set(mosq, availability.c_str(), int(strlen(kOffline)), kOffline, 1, true);
    if (!mSettings.user.empty())
        mosquitto_username_pw_set(mosq, mSettings.user.c_str(),
                                  mSettings.passWord.empty() ? nullptr : mSettings.passWord.c_str());
    if (mSettings.tls) {
        const int rc = mosquitto_tls_set(mosq, mSettings.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            zkv::APPshowMessage("fleet output off: the MQTT CA file " + mSettings.caFile +
                                    " cannot be used: " + mosquitto_strerror(rc),
                                zkv::LK_FAILURE);
            return false;
        }
    }
    return true;
}

// Connects, keeps the connection and drains the queue until asked to stop; after a failure
// it tries again after a delay that doubles up to a minute.
void TFleetPublisher::connectionLoop(mosquitto* mosq) {
    mFailing = false;
    mRetryMs = kFirstRetryMs;
    bool socketOpen = false;
    while (!mStopping) {
        if (!socketOpen) {
            mRefusal.clear();
            const int rc = mosquitto_connect_async(mosq, mSettings.host.c_str(), mSettings.port, kKeepAliveS);
            if (rc != MOSQ_ERR_SUCCESS) {
                reportFailure(rc == MOSQ_ERR_ERRNO ? strerror(errno) : mosquitto_strerror(rc));
                continue;
            }
            socketOpen = true;
        }
        // Waits up to 50 ms for network traffic. Pushing to the queue does not wake it, so this is
        // also about how long a new message or a stop request may wait.
        const int rc = mosquitto_loop(mosq, kLoopMs, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
            socketOpen = false;
            mConnected = false;
            reportFailure(!mRefusal.empty()      ? mRefusal
                          : rc == MOSQ_ERR_ERRNO ? std::string(strerror(errno))
                                                 : std::string(mosquitto_strerror(rc)));
            continue;
        }
        if (mConnected) drain(mosq);
    }
    // A regular disconnect makes the broker discard the will, so offline has to be published
    // before it.
    if (socketOpen && mConnected) sayOffline(mosq);
    mosquitto_disconnect(mosq);
}

// Waits as well as reports. The first failure is shown to the user, later ones go to the debug
// output until onConnect clears mFailing. The waits run 1000, 2000, 4000 up to 32000 ms, then stay
// at 60000, since 64000 is over the limit.
void TFleetPublisher::reportFailure(const std::string& reason) {
    const std::string text = brokerName() + " unreachable or refused: " + reason;
    if (!mFailing)
        zkv::APPshowMessage(text + "; retrying, the monitor works on without it", zkv::LK_FAILURE);
    else
        zkv::outPutDebugString(text + ", next try in ms", mRetryMs);
    mFailing = true;
    idle(mRetryMs);
    mRetryMs = std::min(mRetryMs * 2, kLongestRetryMs);
}

void TFleetPublisher::idle(int ms) {
    QMutexLocker lock(&mMutex);
    // mStopping is set to true under mMutex, so a stop is either seen here or wakes the wait; it
    // cannot fall between the two.
    if (!mStopping) mWake.wait(&mMutex, ulong(ms));
}

void TFleetPublisher::onConnect(mosquitto* mosq, int rc) {
    if (rc != 0) {
        mRefusal = std::string("login refused: ") + mosquitto_connack_string(rc);
        return;
    }
    mConnected = true;
    // Only an accepted login resets the delay; a broker that answers but refuses keeps the growing
    // one.
    mRetryMs = kFirstRetryMs;
    mFailing = false;
    zkv::APPshowMessage("fleet output connected to " + brokerName() + " as " + mSettings.topicBase(),
                        zkv::LK_NOTICE);
    // Sent directly, before mMutex is taken, because publish may touch the network; it also
    // replaces a retained offline.
    publish(mosq, {mSettings.topicBase() + "availability", kOnline, true, 1, std::string()});
    QMutexLocker lock(&mMutex);
    enqueue(mTracker->snapshot(monitorConfig.activeCameraCount()));
}

void TFleetPublisher::onDisconnect(int rc) {
    mConnected = false;
    if (rc != 0) zkv::outPutDebugString("fleet output lost the connection to " + brokerName());
}

void TFleetPublisher::drain(mosquitto* mosq) {
    for (;;) {
        std::optional<TFleetMessage> m;
        long long dropped = 0;
        {
            QMutexLocker lock(&mMutex);
            m = mQueue.pop();
            dropped = mQueue.takeDropped();
        }
        if (dropped > 0)
            zkv::outPutDebugString("fleet output queue full, oldest messages dropped:", int(dropped));
        if (!m || !publish(mosq, *m)) return;
    }
}

// True means the library took the message, not that the broker has it. mid, if not null, receives
// the id that the publish callback reports later.
bool TFleetPublisher::publish(mosquitto* mosq, const TFleetMessage& m, int* mid) {
    const int rc = mosquitto_publish(mosq, mid, m.topic.c_str(), int(m.payload.size()), m.payload.data(),
                                     m.qos, m.retain);
    if (rc == MOSQ_ERR_SUCCESS) return true;
    zkv::outPutDebugString("fleet output could not publish " + m.topic + ": " + mosquitto_strerror(rc));
    return false;
}

// Sends what is still queued (the last leave events of a normal quit), then "offline", and
// waits a bounded time for the broker to take it.
void TFleetPublisher::sayOffline(mosquitto* mosq) {
    drain(mosq);
    mOfflineSent = false;
    mOfflineMid = -1;
    if (!publish(mosq, {mSettings.topicBase() + "availability", kOffline, true, 1, std::string()},
                 &mOfflineMid))
        return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGoodbyeMs);
    // The acknowledgement arrives only inside mosquitto_loop, so the loop must keep turning while
    // waiting.
    while (!mOfflineSent && std::chrono::steady_clock::now() < until)
        if (mosquitto_loop(mosq, kLoopMs, 1) != MOSQ_ERR_SUCCESS) return;
}
