#pragma once
// GStreamer 1.22's RTP jitter buffer can miss its wake-up when a stream ends: its pushing
// thread waits, holding its pad's stream lock, on a condition whose one signal went to the
// jitter buffer's timer thread instead, and whatever stops the pipeline then waits for that
// lock for ever. Each flush start signals the condition once more.

#include <gst/gst.h>

// Sends flush starts into every RTP jitter buffer of pipeline, each from a thread of its own,
// since a flush start waits for the pushing thread it wakes.
void wakeJitterBuffers(GstElement* pipeline);
