/*
 * Entry points of the log. Each message or debug call ends in dispatch(), which first queues the
 * line for the log writer thread and then runs the sinks on the calling thread. Sinks live in a
 * table here; writers are passed on to TLogWriter.
 */
#include "zkvFunctions.h"
#include "zkvLogWriter.h"

#include <atomic>
#include <map>
#include <mutex>

namespace zkv {
namespace {

struct SinkTable {
    std::mutex mutex;
    std::map<int, LogSink> sinks;
    int nextId = 1;
};

// Never destroyed, like the log writer: a thread left behind at the end may still log.
SinkTable& table() {
    static SinkTable* t = new SinkTable;
    return *t;
}

std::atomic<bool> stderrEcho{true};

void dispatch(int kind, const std::string& text) {
    TLogWriter::instance().push({kind, getCurrentTime(0), text}, kind != LK_NOTICE && stderrEcho.load());
    SinkTable& t = table();
    // Held while the sinks run, so a sink must not log, add or remove sinks: that would lock this
    // mutex again on the same thread. In return, a sink is neither running nor called again once
    // removeLogSink() has returned.
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto& entry : t.sinks)
        entry.second(kind, text);
}

} // namespace

bool APPshowMessage(std::string text, int kind) {
    // Any kind other than LK_FAILURE, LK_DEBUG included, is logged as a notice and so stays off
    // standard error.
    dispatch(kind == LK_FAILURE ? LK_FAILURE : LK_NOTICE, text);
    return true;
}

void outPutDebugString(std::string text) {
    dispatch(LK_DEBUG, text);
}
void outPutDebugString(std::string text, std::string text2) {
    dispatch(LK_DEBUG, text + text2);
}
void outPutDebugString(std::string text, const char* text2) {
    dispatch(LK_DEBUG, text + (text2 ? text2 : ""));
}
void outPutDebugString(std::string text, int value) {
    dispatch(LK_DEBUG, text + " " + std::to_string(value));
}
void outPutDebugString(std::string text, bool value) {
    dispatch(LK_DEBUG, text + (value ? " true" : " false"));
}

int addLogSink(LogSink sink) {
    SinkTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    int id = t.nextId++;
    t.sinks[id] = std::move(sink);
    return id;
}

void removeLogSink(int id) {
    SinkTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.sinks.erase(id);
}

int addLogWriter(LogWriter writer) {
    return TLogWriter::instance().add(std::move(writer));
}

void removeLogWriter(int id) {
    TLogWriter::instance().remove(id);
}

bool flushLog(int timeoutMs) {
    return TLogWriter::instance().flush(timeoutMs);
}

void setStderrEcho(bool on) {
    stderrEcho = on;
}

} // namespace zkv
