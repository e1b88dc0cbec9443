#pragma once
// Keeps exceptions inside a plug-in: its host calls through a C interface and cannot catch.

#include <exception>

// Logs what escaped an entry point's body for camera index.
void logEscaped(const char* entry, int index, const char* what) noexcept;

// Runs body; whatever it throws is logged and turns into the entry point's failure, false.
template <typename Body> bool guardEntry(const char* entry, int index, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        logEscaped(entry, index, e.what());
    } catch (...) {
        logEscaped(entry, index, "an unknown exception");
    }
    return false;
}
