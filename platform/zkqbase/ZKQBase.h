#pragma once
// Qt support library: string conversion, JSON files, pictures, text measuring and the
// processor-use limit.

#include <QFont>
#include <QImage>
#include <QJsonObject>
#include <QRect>
#include <QString>

#include <string>

#define ZKQ_API __attribute__((visibility("default")))

namespace cv {
class Mat;
}

namespace zkq {

ZKQ_API QString str2qstr(const std::string& text);
ZKQ_API std::string qstr2str(const QString& text);

// True with obj filled when the file holds a JSON object; a symbolic link is not followed.
ZKQ_API bool JsonObjectFromFile(QString path, QJsonObject& obj);
// Writes to a temporary file beside the target, <path>.zkv-save-XXXXXX (six letters or
// digits), and renames it over the target, so readers only ever see the old or the new
// content; the target keeps its mode. A symbolic link at path is neither replaced nor
// written through.
constexpr char kJsonSaveMarker[] = ".zkv-save-";
ZKQ_API bool JsonObjectSaveToFile(const QJsonObject& obj, QString path);

// Each fills value from obj[key]; a missing key, or a value of another type that cannot
// stand for it, leaves value unchanged (the latter with a debug line).
ZKQ_API void getJsonValueInt(QJsonObject& obj, QString key, int& value);
ZKQ_API void getJsonValueDouble(QJsonObject& obj, QString key, double& value);
ZKQ_API void getJsonValueBool(QJsonObject& obj, QString key, bool& value);
ZKQ_API void getJsonValueString(QJsonObject& obj, QString key, std::string& value);
ZKQ_API void getJsonValueObeject(QJsonObject& obj, QString key, QJsonObject& value);

ZKQ_API QImage mat2QImage(cv::Mat& mat);
ZKQ_API QRect getTextBounds(QFont font, QString text);

// How far ahead of the share work may spend: routine work runs while the share is not spent;
// urgent work (a picture that changes) one burst (half a second of the share) beyond; the
// first pass on a picture that was still until now (someone walks in) two bursts beyond.
// The routine work pays it back.
enum TCpuPriority { CP_ROUTINE = 0, CP_URGENT = 1, CP_FIRST = 2 };
// Blocks the calling heavy loop while the process uses more than its share of the
// processors set by AppCPUlimit, for half a second at most. Returns at once when no limit
// is set. True when the half second ran out with the share still spent: the loop then runs
// at its slowest pace, held there by work the limit cannot slow.
ZKQ_API bool waitForCpuShare(TCpuPriority priority = CP_ROUTINE);
// True when routine work may run now without waiting: the share is not spent.
ZKQ_API bool hasCpuShare();
// The processors the process may run on (its affinity), at least 1; the share is of these.
ZKQ_API int processorCount();
// Seconds on a clock_gettime clock (CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID, ...).
ZKQ_API double clockSeconds(int clock);
// From now on the calling thread's processor time does not count against the share, until
// it calls rejoinCpuShare, which it must before it ends. For work that answers others at once
// and must not take its time from the heavy loops (the Modbus server).
ZKQ_API void leaveCpuShare();
ZKQ_API void rejoinCpuShare();
// Processor seconds of this process that count against the share: those of every thread but
// the ones that left it, for as long as they stayed out.
ZKQ_API double shareCpuSeconds();

} // namespace zkq

// Holds the whole process near percent of the processors it may run on (0 or less: no limit).
ZKQ_API void AppCPUlimit(int percent);
