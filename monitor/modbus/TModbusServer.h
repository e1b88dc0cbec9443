#pragma once
// The Modbus TCP server a PLC polls for the status block: read-only, on a thread of its own
// that never waits for detection (a request only copies a snapshot under the block writer's
// small lock). At most 8 connections; one idle for 60 s is closed; with allowedClients set,
// any other address is closed at accept.

#include "modbus/TIpAddress.h"
#include "modbus/TModbusRequests.h"
#include "modbus/TModbusSettings.h"
#include "modbus/TPerAddressLog.h"

#include <QThread>

#include <atomic>
#include <list>
#include <memory>
#include <vector>

class TModbusServer : public QThread {
public:
    static constexpr int kMaxConnections = 8;
    static constexpr int kIdleTimeoutMs = 60000;

    explicit TModbusServer(TModbusRequests::SnapshotSource source);
    ~TModbusServer() override;

    // GUI thread. Stops what runs, then listens and serves when settings enable it. False when
    // nothing serves: switched off, or the address or port could not be had, which one
    // message names with what to do; the rest of the monitor runs on either way.
    bool startServing(const TModbusSettings& settings);
    // Closes the listening socket and every connection at once.
    void stopServing();
    // The port listened on (the system's choice when started with port 0); 0 while stopped.
    int port() const { return mPort.load(); }
    int connectionCount() const { return mConnections.load(); }

    // For servers started from now on. Tests shorten the idle time; users have no such setting.
    void setIdleTimeout(int ms) { mIdleTimeoutMs = ms; }
    void setMaxConnections(int count) { mMaxConnections = count; }

protected:
    void run() override;

private:
    using Clock = TPerAddressLog::Clock;

    bool listenOn(const TModbusSettings& settings);
    void acceptAll(Clock::time_point now);
    void admit(int fd, const TIpAddress& peer, Clock::time_point now);
    bool allowed(const TIpAddress& peer) const;
    void serveReady(const std::vector<short>& events, Clock::time_point now);
    void closeLink(std::list<TModbusLink>::iterator link, const std::string& why, Clock::time_point now);
    int pollTimeoutMs(Clock::time_point now) const;
    void closeIdle(Clock::time_point now);
    void closeLinks();

    TModbusRequests::SnapshotSource mSource;
    std::unique_ptr<TModbusRequests> mRequests;
    int mIdleTimeoutMs = kIdleTimeoutMs;
    int mMaxConnections = kMaxConnections;
    int mListenFd = -1;
    int mWakeFd = -1;
    std::atomic<bool> mStopping{false};
    std::atomic<int> mPort{0};
    std::atomic<int> mConnections{0};
    std::string mName; // "address port N", for the log

    // Serving thread only (set up before it starts).
    bool mEveryone = true;
    std::vector<TIpAddress> mAllowed;
    std::list<TModbusLink> mLinks;
    Clock::time_point mAcceptPausedUntil{};
    Clock::time_point mAcceptFailureLogged{};
    TPerAddressLog mRefusals;
    TPerAddressLog mArrivals;
    TPerAddressLog mClosings;
};

extern TModbusServer modbusServer;
