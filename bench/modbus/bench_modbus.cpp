// Four simulated cameras detect under the processor share while the Modbus server answers
// 8 clients, each reading every table (coils, discrete inputs, holding and input registers)
// every 10 ms, against windows without clients in the same run. The clients are a process of
// their own, as a PLC would be, so their work is not counted in the monitor's share. In the
// windows without clients the same process runs with its threads waking as often but sending
// nothing: on a virtual machine frequent wake-ups alone change how fast sleeping threads are
// woken, and so detection's pace, which would hide what the answers cost. Prints one JSON
// object: decisions per second per camera with and without clients, their ratios, and the
// round-trip times the clients measured.
//   bench_modbus [RUNS [SECONDS]]            (default 2 runs of 60 s each way)
//   bench_modbus --clients PORT SECONDS      (the client process; port 0: wake, send nothing)
#include "TBenchPipeline.h"
#include "TBenchStats.h"
#include "camera/TCameraPlugin.h"
#include "modbus/TModbusServer.h"
#include "vision/TDetecteManager.h"

#include <modbus.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCameras = 4;
constexpr int kClients = 8;
constexpr auto kPollPeriod = std::chrono::milliseconds(10);

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// A client that sends nothing, waking as often as one that polls.
void wakeOnly(Clock::time_point end) {
    for (Clock::time_point tick = Clock::now(); tick < end; tick += kPollPeriod / 4)
        std::this_thread::sleep_until(tick + kPollPeriod / 4);
}

// One client: every table once per period, each request timed.
void pollAll(int port, Clock::time_point end, std::vector<double>& rttMs, int& failures) {
    if (!port) return wakeOnly(end);
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_set_response_timeout(ctx, 1, 0);
    if (modbus_connect(ctx) != 0) {
        ++failures;
        modbus_free(ctx);
        return;
    }
    std::array<uint8_t, 9> bits{};
    std::array<uint16_t, 16> regs{};
    const std::array<std::function<int()>, 4> reads{
        [&] { return modbus_read_bits(ctx, 0, 9, bits.data()); },
        [&] { return modbus_read_input_bits(ctx, 0, 9, bits.data()); },
        [&] { return modbus_read_registers(ctx, 0, 16, regs.data()); },
        [&] { return modbus_read_input_registers(ctx, 0, 16, regs.data()); }};
    for (Clock::time_point tick = Clock::now(); tick < end; tick += kPollPeriod) {
        for (const auto& read : reads) {
            const Clock::time_point sent = Clock::now();
            if (read() < 0) ++failures;
            rttMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        std::this_thread::sleep_until(tick + kPollPeriod);
        // A client that fell behind polls at once, but never catches up on missed polls.
        tick = std::max(tick, Clock::now() - kPollPeriod);
    }
    modbus_close(ctx);
    modbus_free(ctx);
}

int runClients(int port, double seconds) {
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::vector<double>> rtts(kClients);
    std::vector<int> failures(kClients, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back(pollAll, port, end, std::ref(rtts[size_t(i)]), std::ref(failures[size_t(i)]));
    for (std::thread& t : threads)
        t.join();
    std::vector<double> all;
    int failed = 0;
    for (int i = 0; i < kClients; ++i) {
        all.insert(all.end(), rtts[size_t(i)].begin(), rtts[size_t(i)].end());
        failed += failures[size_t(i)];
    }
    const QJsonObject out{{"requests", double(all.size())},
                          {"failures", failed},
                          {"rtt_p50_ms", percentile(all, 0.50)},
                          {"rtt_p99_ms", percentile(all, 0.99)},
                          {"rtt_max_ms", percentile(all, 1.0)}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}

// Processor seconds the Modbus server's thread has used so far.
double serverCpuSeconds() {
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "modbus") continue;
        QFile stat("/proc/self/task/" + task + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) return 0;
        const QByteArray text = stat.readAll();
        // After the name, which ends at the last ')': utime and stime are the 12th and 13th fields.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        return fields.size() < 13
                   ? 0
                   : double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    }
    return 0;
}

std::array<long long, kCameras> decisions() {
    std::array<long long, kCameras> n{};
    for (int i = 0; i < kCameras; ++i)
        n[size_t(i)] = detecteManager.mDetecteThreads[i].inferredFrames();
    return n;
}

struct TCpu {
    double process = 0; // percent of one core
    double server = 0;  // the Modbus server's thread, percent of one core
};

// Decisions per second of each camera over seconds, with the processor share the camera grid
// applies, and the processor use meanwhile.
std::array<double, kCameras> decisionRates(double seconds, TCpu& cpu) {
    const std::array<long long, kCameras> before = decisions();
    const double cpuBefore = zkvbench::processCpuSeconds();
    const double serverBefore = serverCpuSeconds();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000) {
        AppCPUlimit(30);
        QThread::msleep(200);
    }
    const std::array<long long, kCameras> after = decisions();
    const double elapsed = double(t.elapsed()) / 1000.0;
    cpu.process = 100.0 * (zkvbench::processCpuSeconds() - cpuBefore) / elapsed;
    cpu.server = 100.0 * (serverCpuSeconds() - serverBefore) / elapsed;
    std::array<double, kCameras> rates{};
    for (size_t i = 0; i < rates.size(); ++i)
        rates[i] = double(after[i] - before[i]) / elapsed;
    return rates;
}

QJsonArray toJson(const std::vector<double>& values) {
    QJsonArray a;
    for (double v : values)
        a.append(v);
    return a;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 3 && args[1] == "--clients") return runClients(args[2].toInt(), args[3].toDouble());
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 2;
    const double seconds = args.size() > 2 ? args[2].toDouble() : 60;

    QTemporaryDir data;
    unsigned char block[kShareMemSize] = {};
    prepareBenchPipeline(data, block);
    monitorConfig.cameraCnt = kCameras;
    for (int i = 0; i < kCameras; ++i) {
        monitorConfig.cameraPara[i].needDetecte = true;
        monitorConfig.cameraPara[i].ConfThresh = 0.3;
        zkv::APPaddOrSetParamString("SimulateVidio" + std::to_string(i),
                                    zkq::qstr2str(zkvbench::sharedDir() + "/media/people.mp4"));
    }
    TModbusSettings settings;
    settings.enabled = true;
    settings.port = 0;
    if (!modbusServer.startServing(settings)) return 1;
    visionSystem.startCameras();
    visionSystem.wait();
    TCpu cpu;
    decisionRates(10, cpu); // warm-up

    std::array<std::vector<double>, kCameras> off, on;
    std::vector<double> cpuOff, cpuOn, serverCpu, p50, p99, max;
    double requests = 0, failures = 0;
    const auto startClients = [&](QProcess& clients, int port) {
        clients.start(app.applicationFilePath(),
                      {"--clients", QString::number(port), QString::number(seconds)});
        return clients.waitForStarted(10000);
    };
    for (int run = 0; run < runs; ++run) {
        QProcess waking;
        if (!startClients(waking, 0)) return 1;
        const std::array<double, kCameras> quiet = decisionRates(seconds, cpu);
        cpuOff.push_back(cpu.process);
        if (!waking.waitForFinished(30000)) return 1;
        QProcess clients;
        if (!startClients(clients, modbusServer.port())) return 1;
        const std::array<double, kCameras> polled = decisionRates(seconds, cpu);
        cpuOn.push_back(cpu.process);
        serverCpu.push_back(cpu.server);
        if (!clients.waitForFinished(30000)) return 1;
        const QJsonObject r = QJsonDocument::fromJson(clients.readAllStandardOutput()).object();
        p50.push_back(r["rtt_p50_ms"].toDouble());
        p99.push_back(r["rtt_p99_ms"].toDouble());
        max.push_back(r["rtt_max_ms"].toDouble());
        requests += r["requests"].toDouble();
        failures += r["failures"].toDouble();
        for (int i = 0; i < kCameras; ++i) {
            off[size_t(i)].push_back(quiet[size_t(i)]);
            on[size_t(i)].push_back(polled[size_t(i)]);
        }
        std::fprintf(
            stderr,
            "[bench] run %d: decisions/s off %.2f %.2f %.2f %.2f, polled %.2f %.2f %.2f %.2f, p99 %.2f ms\n",
            run + 1, quiet[0], quiet[1], quiet[2], quiet[3], polled[0], polled[1], polled[2], polled[3],
            p99.back());
    }
    modbusServer.stopServing();
    detecteManager.stopAll();
    for (int i = 0; i < kCameras; ++i)
        cameraPlugin.closePlay(i);
    visionSystem.mShareMem = nullptr;

    QJsonArray offPerCamera, onPerCamera, ratios;
    double worst = 1;
    for (int i = 0; i < kCameras; ++i) {
        const double base = zkvbench::median(off[size_t(i)]);
        const double polled = zkvbench::median(on[size_t(i)]);
        const double ratio = base > 0 ? polled / base : 0;
        offPerCamera.append(base);
        onPerCamera.append(polled);
        ratios.append(ratio);
        if (std::abs(ratio - 1) > std::abs(worst - 1)) worst = ratio;
    }
    const QJsonObject out{
        {"modbus", QJsonObject{{"decisions_per_s_no_clients", offPerCamera},
                               {"decisions_per_s_8_clients", onPerCamera},
                               {"ratio_clients_to_none", ratios},
                               {"ratio_furthest_from_1", worst},
                               {"process_cpu_percent_no_clients", zkvbench::median(cpuOff)},
                               {"process_cpu_percent_8_clients", zkvbench::median(cpuOn)},
                               {"server_thread_cpu_percent_8_clients", zkvbench::median(serverCpu)},
                               {"rtt_p50_ms", zkvbench::median(p50)},
                               {"rtt_p99_ms", zkvbench::median(p99)},
                               {"rtt_p99_ms_per_run", toJson(p99)},
                               {"rtt_max_ms", *std::max_element(max.begin(), max.end())},
                               {"requests", requests},
                               {"failed_requests", failures},
                               {"clients", kClients},
                               {"poll_period_ms", 10},
                               {"runs", runs},
                               {"seconds_per_window", seconds}}}};
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Indented).constData());
    return 0;
}
