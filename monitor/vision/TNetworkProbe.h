#pragma once
// The network check that uploading samples needs, run once on a thread of its own so that
// no detection pass ever waits for it. Its answer lands in netWorkStatus: result first,
// then tested.

#include <QThread>

class TNetworkProbe : public QThread {
public:
    ~TNetworkProbe() override;

    // Starts the check when uploads are permitted, and only the first time.
    void startIfPermitted(bool permitted);
    // Ends a check still running (its ping is killed) and waits for the thread.
    void stop();

protected:
    void run() override;

private:
    bool mStarted = false;
};

extern TNetworkProbe networkProbe;
