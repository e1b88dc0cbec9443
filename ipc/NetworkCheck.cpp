#include "NetworkCheck.h"

#include "IpcText.h"

#include <zkvFunctions.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

namespace {

// The environment may replace the hosts, for sites with other servers and for tests.
const char kPublicHost[] = "www.baidu.com";
const char kIntranetHost[] = "share.telvaro.lan";
const char kPublicHostVar[] = "ZKQIPC_PUBLIC_HOST";
const char kIntranetHostVar[] = "ZKQIPC_INTRANET_HOST";
const char kReplyWaitSeconds[] = "0.2";
// A ping that hangs (a name lookup that does not answer) must not hold its caller.
const int kCheckLimitMs = 4000;
const int kWaitSliceMs = 100;
const int kKillWaitMs = 1000;

enum class Reply { Answered, Silent, Unfinished };

QString host(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

// Waits for ping until the deadline passes or the calling thread is asked to stop; a ping
// still running then is killed. True when it ended (or never started).
bool ended(QProcess& ping, const QDeadlineTimer& deadline) {
    for (;;) {
        const int waitMs = int(qBound<qint64>(0, deadline.remainingTime(), kWaitSliceMs));
        if (ping.waitForFinished(waitMs) || ping.state() == QProcess::NotRunning) return true;
        if (deadline.hasExpired() || QThread::currentThread()->isInterruptionRequested()) break;
    }
    ping.kill();
    ping.waitForFinished(kKillWaitMs);
    return false;
}

// Runs ping from an argument list, never through a shell; "--" keeps a host text from
// being read as an option. A ping that cannot start gives no output: unreachable.
Reply hostReply(const QString& host, int echoCount, const QDeadlineTimer& deadline) {
    QProcess ping;
    ping.start("ping", {"-n", "-c", QString::number(echoCount), "-W", kReplyWaitSeconds, "--", host},
               QIODevice::ReadWrite);
    if (!ended(ping, deadline)) return Reply::Unfinished;
    return QString::fromUtf8(ping.readAllStandardOutput()).contains("ttl=") ? Reply::Answered : Reply::Silent;
}

Reply intranetReply(const QDeadlineTimer& deadline) {
    return hostReply(host(kIntranetHostVar, kIntranetHost), 1, deadline);
}

// An unfinished check counts as no network; the log says why.
void noteUnfinished(Reply reply) {
    if (reply == Reply::Unfinished)
        zkv::outPutDebugString("network check: ping did not end within " +
                               std::to_string(kCheckLimitMs / 1000) +
                               " s, or the check was stopped; taken as no network");
}

} // namespace

int checkNetwork() {
    const QDeadlineTimer deadline(kCheckLimitMs);
    const Reply publicReply = hostReply(host(kPublicHostVar, kPublicHost), 2, deadline);
    const Reply inside = publicReply == Reply::Answered ? intranetReply(deadline) : Reply::Silent;
    noteUnfinished(publicReply);
    noteUnfinished(inside);
    if (publicReply != Reply::Answered || inside == Reply::Unfinished) {
        zkv::outPutDebugString(zkqipc::localText("checkNetwork 没有联网"));
        return 0;
    }
    if (inside == Reply::Answered) {
        zkv::outPutDebugString(zkqipc::localText("checkNetwork Telvaro内网"));
        return 2;
    }
    zkv::outPutDebugString(zkqipc::localText("checkNetwork 外网"));
    return 1;
}

bool isQmNet() {
    const Reply reply = intranetReply(QDeadlineTimer(kCheckLimitMs));
    noteUnfinished(reply);
    const bool inside = reply == Reply::Answered;
    zkv::outPutDebugString(
        zkqipc::localText(inside ? "checkNetwork Telvaro内网" : "checkNetwork 不是Telvaro内网"));
    return inside;
}
