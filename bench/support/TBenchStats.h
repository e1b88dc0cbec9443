#pragma once
// What the camera benchmarks share: where the shared media are, the process's processor time,
// and the median of the runs.

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <ctime>
#include <vector>

namespace zkvbench {

inline QString sharedDir() {
    const QByteArray env = qgetenv("ZKV_SHARED_DIR");
    return env.isEmpty() ? QString(ZKV_SHARED_DIR) : QString::fromLocal8Bit(env);
}

inline double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace zkvbench
