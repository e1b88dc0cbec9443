#pragma once
// Helpers shared by the test programs: where the shared media live, and a recorder of
// the messages and debug lines the code under test emits.

#include <zkvFunctions.h>

#include <QString>
#include <QStringList>

#include <mutex>
#include <string>
#include <vector>

namespace zkvtest {

inline QString sharedDir() {
    const QByteArray env = qgetenv("ZKV_SHARED_DIR");
    return env.isEmpty() ? QString(ZKV_SHARED_DIR) : QString::fromLocal8Bit(env);
}
inline QString mediaPath(const QString& name) {
    return sharedDir() + "/media/" + name;
}
inline QString modelPath() {
    return sharedDir() + "/models/yolox_nano.onnx";
}
// A model of bin/testmodels, written at build time (target zkv_test_models), e.g.
// fails_off_416x256.onnx: loads, and fails at run time at any input but 416 x 256.
inline QString testModelPath(const QString& name) {
    return QString(ZKV_TEST_MODELS_DIR) + "/" + name;
}

// Sets an environment variable while alive, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : mName(name), mHad(qEnvironmentVariableIsSet(name)), mOld(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() { mHad ? qputenv(mName, mOld) : qunsetenv(mName); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* mName;
    bool mHad;
    QByteArray mOld;
};

// Records every message while alive.
class LogCapture {
public:
    struct Line {
        int kind;
        std::string text;
    };
    LogCapture() {
        mId = zkv::addLogSink([this](int kind, const std::string& text) {
            std::lock_guard<std::mutex> lock(mMutex);
            mLines.push_back({kind, text});
        });
    }
    ~LogCapture() { zkv::removeLogSink(mId); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    // Texts of one kind, in order.
    QStringList texts(int kind) const {
        QStringList out;
        for (const Line& l : lines())
            if (l.kind == kind) out << QString::fromLocal8Bit(l.text.c_str());
        return out;
    }
    bool contains(int kind, const QString& text) const { return texts(kind).contains(text); }
    void clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.clear();
    }

private:
    int mId = 0;
    mutable std::mutex mMutex;
    std::vector<Line> mLines;
};

} // namespace zkvtest
