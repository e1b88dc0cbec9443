/*
 * Decides when a camera's person and running flags may be raised and writes them through
 * visionSystem. A completed pass enters by take or passDone; setReason brings in faults and
 * withdraws the answer at once. Both paths work under mMutex, so their writes do not interleave,
 * while stale reads atomics without it.
 */
#include "TCameraAnswer.h"

#include "fleet/TFleetPublisher.h"
#include "vision/TVisionSystem.h"

#include <algorithm>

std::string invalidReasonText(unsigned reasons) {
    // The reason a user can act on comes first.
    if (reasons & IR_NO_PICTURE) return "no picture";
    if (reasons & IR_COVERED) return "camera covered or showing nothing";
    if (reasons & IR_FROZEN) return "picture frozen";
    if (reasons & IR_FAILED) return "detection failed";
    if (reasons & IR_STALLED) return "detection stalled";
    return std::string();
}

void TCameraAnswer::begin(int camera) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCamera = camera;
    mReasons = 0;
    dropLocked();
    // Detection starting counts as a pass, so stale measures from here, not from zero.
    mLastPass = Clock::now().time_since_epoch().count();
    mLastTurn = mLastPass.load();
    mActive = true;
}

void TCameraAnswer::end() {
    std::lock_guard<std::mutex> lock(mMutex);
    mActive = false;
    dropLocked();
}

void TCameraAnswer::dropLocked() {
    visionSystem.setCameraRunning(mCamera, false); // running first, then person, as the host expects
    mRunning = false;
    mSeen = false;
    mPerson = false;
    mWarming = true;
    mValidSinceSet = false;
    mDecided = false;
}

bool TCameraAnswer::setReason(TInvalidReason reason, bool on) {
    std::lock_guard<std::mutex> lock(mMutex);
    const unsigned before = mReasons.load();
    const unsigned after = on ? (before | reason) : (before & ~unsigned(reason));
    // A repeated report changes nothing and sends nothing; only a real change reaches the fleet
    // output.
    if (after == before) return false;
    mReasons = after;
    if (on) dropLocked();
    if (mActive) fleetPublisher.answerState(mCamera, !(after & IR_NO_PICTURE), invalidReasonText(after));
    return true;
}

bool TCameraAnswer::passDone(bool personSeen, int holdMs, Clock::time_point now, long long arrivalNs) {
    std::lock_guard<std::mutex> lock(mMutex);
    mLastPass = now.time_since_epoch().count();
    mLastTurn = mLastPass.load();
    const auto hold = std::chrono::milliseconds(std::max(holdMs, 0));
    // A pass that ends while the answer is not valid says no person, as running 0 does, and
    // starts no hold.
    const bool valid = mReasons.load() == 0;
    if (!valid) {
        visionSystem.setCameraState(mCamera, false, arrivalNs);
        mPerson = false;
        return false;
    }
    mDecided = true;
    if (personSeen) {
        mSeen = true;
        mLastSeen = now;
        mWarming = false; // a person may be said at once
    }
    if (mWarming) {
        // With a hold of 2000 ms and the first valid pass without a person at 0, a pass at 1900
        // returns below with running still 0; one at 2000 goes on.
        if (!mValidSinceSet) mValidSince = now;
        mValidSinceSet = true;
        // Like a protective device's restart delay: "no person" only after a whole hold of it.
        if (now - mValidSince < hold) return false;
        mWarming = false;
    }
    // With the same 2000 ms, a person last seen at 0 is still reported at 1900 and no longer at
    // 2000.
    const bool held = mSeen && now - mLastSeen < hold;
    const bool person = personSeen || held;
    // Written before running rises, so that running 1 does not appear with an older answer.
    visionSystem.setCameraState(mCamera, person, arrivalNs);
    mPerson = person;
    if (!mRunning && mActive) {
        visionSystem.setCameraRunning(mCamera, true);
        mRunning = true;
    }
    return person;
}

void TCameraAnswer::take(TPassResult& pass) {
    pass.person = passDone(pass.personSeen, pass.personHoldMs, pass.decidedAt, pass.arrivalNs);
    pass.reasons = reasons();
}

bool TCameraAnswer::stale(Clock::time_point now, std::chrono::milliseconds stallMs) const {
    if (!mActive) return false;
    const bool stuck = now - Clock::time_point(Clock::duration(mLastTurn.load())) >= stallMs;
    // A missing decision counts only once one was made and while no reason is set; a loop that no
    // longer turns counts in either case.
    return stuck || (mDecided && mReasons.load() == 0 && now - lastPass() >= stallMs);
}
