/*
 * Turns a stream of yes/no person answers into clip actions by comparing times with the limits
 * passed in.
 */
#include "clips/TClipTrigger.h"

TClipTrigger::TAction TClipTrigger::update(bool person, Clock::time_point now, const TClipPara& para) {
    const bool appeared = person && !mPerson;
    mPerson = person;
    if (person) mLastPerson = now;
    if (!mRecording) {
        if (!appeared || !para.enabled) return CA_NONE;
        mRecording = true;
        mStarted = now;
        return CA_START;
    }
    if (!person && now - mLastPerson >= std::chrono::seconds(para.postSeconds)) return stop();
    if (now - mStarted < std::chrono::seconds(para.maxSeconds)) return CA_NONE;
    // At maxSeconds without a person, the clip ends even if postSeconds has not run out.
    if (!person) return stop();
    mStarted = now;
    return CA_NEXT;
}

TClipTrigger::TAction TClipTrigger::stop() {
    // Forgotten so that a person still present counts as newly appeared.
    mPerson = false;
    if (!mRecording) return CA_NONE;
    mRecording = false;
    return CA_END;
}
