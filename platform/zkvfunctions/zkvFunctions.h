#pragma once
// Utility library shared by the monitor, ZKQIpc and the camera plug-ins. One copy per
// process, so the parameter store and the log sinks are process-wide.

#include <TZKVImage.h>

#include <functional>
#include <string>
#include <vector>

#define ZKV_API __attribute__((visibility("default")))

namespace cv {
class Mat;
}

namespace zkv {

// Message kinds of APPshowMessage, plus the debug channel.
enum LogKind { LK_NOTICE = 0, LK_FAILURE = 1, LK_DEBUG = 2 };
using LogSink = std::function<void(int kind, const std::string& text)>;

ZKV_API bool APPshowMessage(std::string text, int kind);
ZKV_API void outPutDebugString(std::string text);
ZKV_API void outPutDebugString(std::string text, std::string text2);
// Without it a C string would bind to the bool form; null counts as empty.
ZKV_API void outPutDebugString(std::string text, const char* text2);
ZKV_API void outPutDebugString(std::string text, int value);
ZKV_API void outPutDebugString(std::string text, bool value);

// Sinks receive every message and debug line, on the thread that logs it, so they must be
// quick. Returns an id for removal.
ZKV_API int addLogSink(LogSink sink);
ZKV_API void removeLogSink(int id);

// Outputs that may be slow (standard error, a file) are written by one log writer thread,
// in the order the lines were logged; the thread that logs never waits for them. When the
// writer is a thousand lines behind, further lines are lost, counted, and a line
// "N log lines lost" is written in their place.
struct LogLine {
    int kind;
    std::string time; // when it was logged, as getCurrentTime(0)
    std::string text;
};
using LogWriter = std::function<void(const LogLine& line)>;
ZKV_API int addLogWriter(LogWriter writer);
// Once it returns, the writer is not called again, and is not running unless it has been
// stuck in one call for a second (an output that hangs): such a call is left to finish on its
// own, so a writer must own what it uses.
ZKV_API void removeLogWriter(int id);
// Waits until every line logged so far is written, at most timeoutMs; false when the time
// ran out or a writer is stuck in one call for a second.
ZKV_API bool flushLog(int timeoutMs);
// Failures and debug lines also go to standard error unless this is switched off. A
// standard error that takes nothing (a pipe nobody reads) loses lines, counted, and says
// "N log lines lost" once it takes them again.
ZKV_API void setStderrEcho(bool on);

// Lists the entries of dir ending in ext (case-insensitive), full paths, in name order.
ZKV_API int findFiles(std::string dir, std::vector<std::string>& files, int flag, std::string ext);
ZKV_API std::string getExeFileName();
ZKV_API std::string extractFilePath(std::string path); // folder with trailing "/"
ZKV_API std::string extractFileExt(std::string path);  // extension with its dot, or ""
ZKV_API std::string getFileVersion(std::string path);
// 0: "yyyy-MM-dd HH:mm:ss.zzz"; 1: "yyyyMMdd_HHmmss_zzz"; 2: "yyyyMMdd_HHmmss".
ZKV_API std::string getCurrentTime(int format);
ZKV_API std::string intToStr(int value);
ZKV_API std::string doubleToStr(double value, int decimals);

// Copies the frame into mat as 8-bit BGR. False when the record holds no frame or its
// stride is shorter than a row.
ZKV_API bool ZKVImage2Mat(TZKVImage* image, cv::Mat& mat);

ZKV_API void APPaddOrSetParamString(std::string key, std::string value);
ZKV_API bool APPgetParamString(std::string key, std::string& value);

} // namespace zkv
