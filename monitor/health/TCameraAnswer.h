#pragma once
// The answer one camera gives the host through the status block: its person flag, the time
// of the last decision and its running flag. Running 1 means "this answer was decided just
// now and can be trusted": it goes to 1 only after a completed detection pass, and to 0, then
// person to 0, at once when anything makes the answer not valid.

#include "vision/TPassResult.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>

// Why a camera's answer is not valid now; several may hold at once.
enum TInvalidReason : unsigned {
    IR_NO_PICTURE = 1u << 0, // the camera gives no frames
    IR_COVERED = 1u << 1,    // its picture is uniform: covered lens, black, washed out
    IR_FROZEN = 1u << 2,     // its picture has not changed at all for a long time
    IR_FAILED = 1u << 3,     // the last detection pass failed
    IR_STALLED = 1u << 4,    // no detection pass completed for too long
};

// What the pane and the fleet output say for the most telling reason; empty for none.
std::string invalidReasonText(unsigned reasons);

class TCameraAnswer : public TPassConsumer {
public:
    using Clock = std::chrono::steady_clock;

    // Detection of camera starts: nothing is decided yet, so running stays 0.
    void begin(int camera);
    // Detection ends: running 0, then person 0.
    void end();
    // True while between begin and end.
    bool active() const { return mActive.load(); }

    // Sets or clears a reason; true when that changed anything. Setting one drops running and
    // person at once and forgets any held person; clearing one raises nothing before the next pass.
    bool setReason(TInvalidReason reason, bool on);
    unsigned reasons() const { return mReasons.load(); }
    // The person answer last given: the held answer of the last pass, false once not valid.
    bool person() const { return mPerson.load(); }

    // A completed pass that saw a counted person or not. The person flag is held at 1 until no
    // person was seen for holdMs. At the start and after any spell of not valid, "no person" is
    // said only once holdMs of valid passes without one have gone by: until then running stays
    // 0. The flag and the time are written, then running rises when no reason is left. Returns
    // the held answer.
    bool passDone(bool personSeen, int holdMs, Clock::time_point now, long long arrivalNs = 0);
    // The status block's step of a pass: the held answer goes into pass.person.
    void take(TPassResult& pass) override;
    // The detection loop went round once, whether or not it decided anything.
    void noteAlive(Clock::time_point now) { mLastTurn = now.time_since_epoch().count(); }
    // When the last pass was decided (or detection began).
    Clock::time_point lastPass() const { return Clock::time_point(Clock::duration(mLastPass.load())); }
    // True when a valid answer given since the last start or spell of not valid has not been
    // decided again for stallMs (its stream stopped sending), or when the detection loop has not
    // gone round for that long (stuck in the detector, the plug-in or a lock).
    bool stale(Clock::time_point now, std::chrono::milliseconds stallMs) const;

private:
    void dropLocked();

    std::mutex mMutex; // orders the block writes of this thread and the watchdog
    int mCamera = 0;
    std::atomic<bool> mActive{false};
    std::atomic<unsigned> mReasons{0};
    bool mRunning = false;
    bool mSeen = false;
    std::atomic<bool> mPerson{false};
    Clock::time_point mLastSeen{};
    // Since the last start or spell of not valid: no person said yet, and since when passes are valid.
    bool mWarming = true;
    bool mValidSinceSet = false;
    Clock::time_point mValidSince{};
    std::atomic<bool> mDecided{false};
    std::atomic<Clock::rep> mLastPass{0};
    std::atomic<Clock::rep> mLastTurn{0};
};
