#include "NetworkCheck.h"

#include "IpcText.h"

#include <zkvFunctions.h>

#include <QProcess>
#include <QStringList>

namespace {

// The environment may replace the hosts, for sites with other servers and for tests.
const char kPublicHost[] = "www.baidu.com";
const char kIntranetHost[] = "share.telvaro.lan";
const char kPublicHostVar[] = "ZKQIPC_PUBLIC_HOST";
const char kIntranetHostVar[] = "ZKQIPC_INTRANET_HOST";
const char kReplyWaitSeconds[] = "0.2";
const int kFirstOutputWaitMs = 30000;

QString host(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

// Runs ping from an argument list, never through a shell; "--" keeps a host text from
// being read as an option. A ping that cannot start gives no output: unreachable.
bool hostAnswers(const QString& host, int echoCount) {
    QProcess ping;
    ping.start("ping", {"-n", "-c", QString::number(echoCount), "-W", kReplyWaitSeconds, "--", host},
               QIODevice::ReadWrite);
    ping.waitForReadyRead(kFirstOutputWaitMs);
    ping.waitForFinished(-1);
    return QString::fromUtf8(ping.readAllStandardOutput()).contains("ttl=");
}

bool intranetAnswers() {
    return hostAnswers(host(kIntranetHostVar, kIntranetHost), 1);
}

} // namespace

int checkNetwork() {
    if (!hostAnswers(host(kPublicHostVar, kPublicHost), 2)) {
        zkv::outPutDebugString(zkqipc::localText("checkNetwork 没有联网"));
        return 0;
    }
    if (intranetAnswers()) {
        zkv::outPutDebugString(zkqipc::localText("checkNetwork Telvaro内网"));
        return 2;
    }
    zkv::outPutDebugString(zkqipc::localText("checkNetwork 外网"));
    return 1;
}

bool isQmNet() {
    const bool inside = intranetAnswers();
    zkv::outPutDebugString(
        zkqipc::localText(inside ? "checkNetwork Telvaro内网" : "checkNetwork 不是Telvaro内网"));
    return inside;
}
