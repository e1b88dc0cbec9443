/*
 * Matches what one camera sent with what was read from the status block, and derives response
 * times, release times, false rises, drops and decision rates. cameraFigures() cuts the sent
 * frames into stretches, lets each stretch claim the rise that answers it, and then goes over the
 * changes again for rises nobody claimed and falls among people. Sent frames and changes must be
 * stamped by the same clock, and the changes must be in ascending order of time, since the state
 * lookup is a binary search.
 */
#include "TResponseFigures.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kNsPerMs = 1e6;

// Both bytes are needed, so a camera that stops running while person is still 1 counts as a fall.
bool on(const TBlockChange& change) {
    return change.person && change.running;
}

// The stretches of people in the order they were sent. A new play of the stream (the program
// connected again) ends the one before; a stretch a play was cut off in is left out.
std::vector<TEntry> entriesOf(const std::vector<TServedStream>& streams, const std::vector<bool>& people) {
    std::vector<TEntry> entries;
    for (size_t k = 0; k < streams.size(); ++k) {
        // The first frame of the next play that has any frames; plays without frames are passed
        // over.
        std::int64_t end = INT64_MAX;
        for (size_t next = k + 1; next < streams.size() && end == INT64_MAX; ++next)
            if (!streams[next].frames.empty()) end = streams[next].frames.front().sendNs;
        bool before = false;
        for (const TSentFrame& frame : streams[k].frames) {
            if (frame.sendNs >= end) break;
            // A frame number outside the clip counts as empty.
            const bool now =
                frame.frame >= 0 && size_t(frame.frame) < people.size() && people[size_t(frame.frame)];
            if (now && !before) entries.push_back(TEntry{frame.sendNs});
            if (!now && before) entries.back().leaveNs = frame.sendNs;
            before = now;
        }
        // A stretch still open here never got its leaveNs, and the times worked out from it would
        // be meaningless.
        if (before) entries.pop_back();
    }
    return entries;
}

// The last change read at or before ns; null before the first read.
const TBlockChange* stateAt(const std::vector<TBlockChange>& changes, std::int64_t ns) {
    // Finds the first change later than ns, so a change at exactly ns is already part of the
    // state.
    const auto after = std::upper_bound(changes.begin(), changes.end(), ns,
                                        [](std::int64_t t, const TBlockChange& c) { return t < c.ns; });
    return after == changes.begin() ? nullptr : &*(after - 1);
}

// The first change at or after ns whose "on" is wanted; null when none.
const TBlockChange* firstAfter(const std::vector<TBlockChange>& changes, std::int64_t ns, bool wanted) {
    for (const TBlockChange& change : changes)
        if (change.ns >= ns && on(change) == wanted) return &change;
    return nullptr;
}

// Whether ns lies in a stretch of people, lengthened by after past its end.
bool inStretch(const std::vector<TEntry>& entries, std::int64_t ns, std::int64_t after) {
    return std::any_of(entries.begin(), entries.end(),
                       [ns, after](const TEntry& e) { return ns >= e.enterNs && ns < e.leaveNs + after; });
}

// Leaves an entry that was not ready without an answer, and marks in used the rise it claims so
// that no one counts it as false.
void answer(TEntry& entry, const std::vector<TBlockChange>& changes, std::vector<bool>& used, int holdMs) {
    const TBlockChange* state = stateAt(changes, entry.enterNs);
    entry.ready = state && state->running && !state->person;
    if (!entry.ready) return;
    // For a stretch from 10.0 s to 12.4 s, a rise counts from 10.0 s up to, but not including,
    // 14.4 s.
    const std::int64_t until = entry.leaveNs + kLateAnswerNs;
    std::int64_t answeredNs = 0;
    for (size_t i = 0; i < changes.size(); ++i) {
        const bool rise = on(changes[i]) && (i == 0 || !on(changes[i - 1]));
        if (!rise || changes[i].ns < entry.enterNs || changes[i].ns >= until) continue;
        used[i] = true;
        entry.answered = true;
        answeredNs = changes[i].ns;
        entry.responseMs = double(answeredNs - entry.enterNs) / kNsPerMs;
        break;
    }
    if (!entry.answered) return;
    // Not null where it is used: an answer before leaveNs is itself a change at or before it.
    const TBlockChange* atLeave = stateAt(changes, entry.leaveNs);
    if (answeredNs < entry.leaveNs && !on(*atLeave)) return; // it fell while people were in view
    // A late answer comes after leaveNs, so the search for its fall has to start at the answer.
    const TBlockChange* fall = firstAfter(changes, std::max(answeredNs, entry.leaveNs), false);
    if (!fall) return;
    entry.released = true;
    // With a hold of 3000 ms, a fall 3120 ms after the people left gives 120; a fall before the
    // hold ran out gives a negative value.
    entry.releaseOverHoldMs = double(fall->ns - entry.leaveNs) / kNsPerMs - holdMs;
}

double perSecond(std::int64_t count, std::int64_t ns) {
    return ns > 0 ? double(count) * 1e9 / double(ns) : 0;
}
} // namespace

TCameraFigures cameraFigures(const std::vector<TServedStream>& streams, const std::vector<bool>& people,
                             const TCameraTrace& trace, int holdMs) {
    TCameraFigures figures;
    figures.entries = entriesOf(streams, people);
    const std::vector<TBlockChange>& changes = trace.changes;
    std::vector<bool> used(changes.size(), false);
    for (TEntry& entry : figures.entries)
        answer(entry, changes, used, holdMs);
    for (size_t i = 0; i < changes.size(); ++i) {
        const bool rise = on(changes[i]) && (i == 0 || !on(changes[i - 1]));
        const bool fall = i > 0 && !on(changes[i]) && on(changes[i - 1]);
        // A rise in or shortly after a stretch is not false even if unclaimed, for example when
        // the entry was not ready or had already been answered.
        if (rise && !used[i] && !inStretch(figures.entries, changes[i].ns, kLateAnswerNs))
            ++figures.falsePersons;
        if (fall && inStretch(figures.entries, changes[i].ns, 0)) ++figures.dropsWithPeople;
    }

    if (figures.entries.empty()) return figures;
    std::int64_t lastSent = 0;
    for (const TServedStream& stream : streams)
        if (!stream.frames.empty()) lastSent = std::max(lastSent, stream.frames.back().sendNs);
    const std::int64_t from = figures.entries.front().enterNs;
    std::int64_t all = 0;
    std::int64_t inPeople = 0;
    std::int64_t peopleNs = 0;
    for (std::int64_t ns : trace.decisions) {
        if (ns >= from && ns <= lastSent) ++all;
        if (inStretch(figures.entries, ns, 0)) ++inPeople;
    }
    for (const TEntry& e : figures.entries)
        peopleNs += e.leaveNs - e.enterNs;
    figures.decisionsPerS = perSecond(all, lastSent - from);
    figures.decisionsPerSWithPeople = perSecond(inPeople, peopleNs);
    return figures;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Of 10 values, p = 95 gives rank ceil(9.5) = 10, the largest, and p = 50 gives the fifth
    // smallest.
    const size_t rank = size_t(std::ceil(p / 100.0 * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}
