#pragma once
// Which of a network camera's two streams detection reads and which its window shows.

#include <TGstCamera.h>

#include <cstdint>

// Plays the camera's streams as chosen by SetPlayStreams: detection's stream in cameraSlot,
// and the window's in paneSlot when it is another one. Without a window only detection's
// stream is opened. sub is null when the camera has no sub-stream (the main one serves).
// True when detection's stream plays.
bool playStreams(int index, const TStreamSource& main, const TStreamSource* sub, intptr_t windowHandle);
