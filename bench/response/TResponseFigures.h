#pragma once
// What a host sees of one camera over a run: for every stretch of people the camera sent, the
// time from its first frame with people to the person byte reading 1 (with running 1), and the
// time from its first empty frame after it to the byte reading 0, less the person hold; rises
// of the byte while only the empty scene was sent; and the decisions (time text changes).

#include "TBlockWatch.h"
#include "TStampServer.h"

#include <cstdint>
#include <vector>

struct TEntry {
    std::int64_t enterNs = 0; // the stretch's first frame with people was sent
    std::int64_t leaveNs = 0; // its first empty frame was sent
    bool ready = false;       // running 1 and person 0 when it was sent
    bool answered = false;
    double responseMs = 0;
    bool released = false;
    double releaseOverHoldMs = 0;
};

struct TCameraFigures {
    std::vector<TEntry> entries;
    int falsePersons = 0;     // rises of the person byte with only the empty scene sent before
    int dropsWithPeople = 0;  // falls of the person byte while a stretch of people was being sent
    double decisionsPerS = 0; // from the first entry to the last frame sent
    double decisionsPerSWithPeople = 0;
};

// A rise later than this after the people left still answers them.
constexpr std::int64_t kLateAnswerNs = 2000000000LL;

// streams: the camera's plays of the stream detection reads, in the order they began; people: per frame of
// the clip; holdMs: the program's person hold.
TCameraFigures cameraFigures(const std::vector<TServedStream>& streams, const std::vector<bool>& people,
                             const TCameraTrace& trace, int holdMs);

// Nearest-rank percentile (0 < p <= 100) of values; 0 when there are none.
double percentile(std::vector<double> values, double p);
