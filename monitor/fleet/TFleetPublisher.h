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
#include <memory>

struct mosquitto;

class TFleetPublisher : public QThread {
public:
    static constexpr size_t kQueueCapacity = 256;

    TFleetPublisher() : mQueue(kQueueCapacity) {}
    ~TFleetPublisher() override;

    // GUI thread. Publishes with settings from now on (after stopping an earlier run); with
    // MQTT off or unusable settings nothing is published. False when nothing runs.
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

    TFleetSettings mSettings; // fixed while the thread runs
    std::atomic<bool> mActive{false};
    std::atomic<bool> mStopping{false};
    std::atomic<bool> mConnected{false};
    QMutex mMutex; // guards the tracker and the queue, never held during network calls
    QWaitCondition mWake;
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
