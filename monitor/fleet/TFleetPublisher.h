#pragma once
// Publishes this monitor's person states, camera health and events to an MQTT broker, on
// its own thread. Detection threads hand their outcomes over without ever waiting for the
// network: the hand-over only fills a bounded queue.

#include "fleet/TFleetMessages.h"
#include "fleet/TFleetQueue.h"
#include "fleet/TFleetSettings.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct mosquitto;

class TFleetPublisher : public QThread {
public:
    static constexpr size_t kQueueCapacity = 256;

    // status, when given, tells what the status block says; it is asked on the threads that
    // hand outcomes over, never on the publishing thread.
    explicit TFleetPublisher(std::function<TStatusSnapshot()> status = {})
        : mStatus(std::move(status)), mQueue(kQueueCapacity) {}
    ~TFleetPublisher() override;

    // GUI thread, never held by the network. Publishes with settings from now on; with MQTT
    // off or unusable settings nothing is published. A connection already running first
    // says "offline" and ends on its thread, which then makes the new one: nothing of the
    // old connection follows the new. False when nothing is to run.
    bool startPublishing(const TFleetSettings& settings);
    // Says "offline" to the broker and disconnects; waits for the thread a bounded time.
    void stopPublishing();
    bool isConnected() const { return mConnected.load(); }

    // From the detection threads.
    void passDone(TFleetPass pass);
    void answerState(int camera, bool online, const std::string& invalid);
    void detectionEnded(int camera);

protected:
    void run() override;

private:
    friend struct TFleetCallbacks;

    static bool usable(const TFleetSettings& settings);
    void adopt(const TFleetSettings& settings);
    bool takePending();
    void connectOnce();
    bool configure(mosquitto* mosq);
    void connectionLoop(mosquitto* mosq);
    void sayOffline(mosquitto* mosq);
    void onConnect(mosquitto* mosq, int rc);
    void onDisconnect(int rc);
    void drain(mosquitto* mosq);
    bool publish(mosquitto* mosq, const TFleetMessage& m, int* mid = nullptr);
    void reportFailure(const std::string& reason);
    void idle(int ms);
    void enqueue(const std::vector<TFleetMessage>& messages);
    std::string brokerName() const;

    // make(tracker, now) gives the messages to queue.
    template <typename Make> void handOver(Make make);

    const std::function<TStatusSnapshot()> mStatus;
    TFleetSettings mSettings; // changed only while no connection runs
    std::atomic<bool> mActive{false};
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mConnected{false};
    // Guards the tracker, the queue and the hand-over below, never held during network calls.
    QMutex mMutex;
    QWaitCondition mWake;
    std::optional<TFleetSettings> mPending; // the next connection, once the current one ended
    bool mEnding = false;                   // the thread takes no more settings
    std::unique_ptr<TFleetTracker> mTracker;
    TFleetQueue mQueue;

    // Publishing thread only.
    bool mFailing = false;
    int mRetryMs = 0;
    std::string mRefusal;
    int mOfflineMid = -1;
    bool mOfflineSent = false;
};

extern TFleetPublisher fleetPublisher;
