#pragma once
// A real mosquitto broker on 127.0.0.1 for one test, and a subscriber that records what
// reaches it. Every wait is bounded; the broker is killed when the object goes.

#include "FaultSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <mosquitto.h>
#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace zkvfleet {

// A port nobody listens on right now.
inline int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline bool runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class TTestBroker {
public:
    explicit TTestBroker(const QString& dir) : mDir(dir), mPort(freePort()), mPort2(freePort()) {}
    ~TTestBroker() { stop(); }

    int port() const { return mPort; }
    int port2() const { return mPort2; }
    qint64 pid() const { return mProcess.processId(); }
    QString dir() const { return mDir; }

    // conf: listener blocks and options; %PORT%, %PORT2% and %DIR% stand for port(), port2()
    // and dir(). Waits until port() listens.
    bool start(const QString& conf) {
        QFile f(mDir + "/mosquitto.conf");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        // Started as root, mosquitto would switch to its own user, which cannot read this folder.
        const passwd* self = getpwuid(getuid());
        f.write(QByteArray("user ") + (self ? self->pw_name : "root") + "\n");
        f.write(QString(conf)
                    .replace("%PORT2%", QString::number(mPort2))
                    .replace("%PORT%", QString::number(mPort))
                    .replace("%DIR%", mDir)
                    .toUtf8());
        f.close();
        mProcess.setProcessChannelMode(QProcess::MergedChannels);
        mProcess.setStandardOutputFile(mDir + "/mosquitto.log", QIODevice::Append);
        mProcess.start("/usr/sbin/mosquitto", {"-c", mDir + "/mosquitto.conf"});
        if (!mProcess.waitForStarted(5000)) return false;
        return waitListening(mPort);
    }
    void stop() {
        if (mProcess.state() == QProcess::NotRunning) return;
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
    QString log() const {
        QFile f(mDir + "/mosquitto.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static bool waitListening(int port, int timeoutMs = 5000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (s.waitForConnected(200)) return true;
            QThread::msleep(50);
        }
        return false;
    }

    // A user file for password_file, made with mosquitto_passwd.
    bool addUser(const QString& user, const QString& password) {
        const QString file = mDir + "/passwd";
        QStringList args{"-b", file, user, password};
        if (!QFile::exists(file)) args.prepend("-c");
        return runTool("/usr/bin/mosquitto_passwd", args);
    }

    // A test CA and a server certificate for 127.0.0.1 signed by it: ca.crt, server.crt/.key.
    bool makeCertificates() {
        const QString d = mDir + "/";
        QFile ext(d + "san.ext");
        if (!ext.open(QIODevice::WriteOnly)) return false;
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        return runTool("openssl", QStringList{"req", "-x509"} + ec +
                                      QStringList{"-keyout", d + "ca.key", "-out", d + "ca.crt", "-days", "1",
                                                  "-subj", "/CN=ZKV fleet test CA"}) &&
               runTool("openssl", QStringList{"req"} + ec +
                                      QStringList{"-keyout", d + "server.key", "-out", d + "server.csr",
                                                  "-subj", "/CN=127.0.0.1"}) &&
               runTool("openssl", {"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.crt", "-CAkey",
                                   d + "ca.key", "-CAcreateserial", "-out", d + "server.crt", "-days", "1",
                                   "-extfile", d + "san.ext"});
    }

private:
    QString mDir;
    int mPort;
    int mPort2;
    QProcess mProcess;
};

// Subscribes to topic (wildcards allowed) on the plain listener at port and records every
// message, retained ones included.
class TTestSubscriber {
public:
    struct Message {
        QString topic;
        QByteArray payload;
        bool retained;
    };

    TTestSubscriber(int port, const QString& topic) : mTopic(topic.toStdString()) {
        mosquitto_lib_init();
        mMosq = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(mMosq, [](mosquitto* m, void* self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, static_cast<TTestSubscriber*>(self)->mTopic.c_str(), 1);
        });
        mosquitto_message_callback_set(mMosq, [](mosquitto*, void* self, const mosquitto_message* msg) {
            auto* s = static_cast<TTestSubscriber*>(self);
            std::lock_guard<std::mutex> lock(s->mMutex);
            s->mMessages.push_back({QString::fromUtf8(msg->topic),
                                    QByteArray(static_cast<const char*>(msg->payload), msg->payloadlen),
                                    msg->retain});
        });
        mosquitto_connect_async(mMosq, "127.0.0.1", port, 10);
        mosquitto_loop_start(mMosq);
    }
    ~TTestSubscriber() {
        mosquitto_disconnect(mMosq);
        mosquitto_loop_stop(mMosq, true);
        mosquitto_destroy(mMosq);
    }

    std::vector<Message> messages() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMessages;
    }
    std::vector<Message> on(const QString& topic) const {
        std::vector<Message> out;
        for (const Message& m : messages())
            if (m.topic == topic) out.push_back(m);
        return out;
    }
    // The last payload on topic, empty when none came.
    QByteArray last(const QString& topic) const {
        const auto list = on(topic);
        return list.empty() ? QByteArray() : list.back().payload;
    }
    bool waitForLast(const QString& topic, const QByteArray& payload, int timeoutMs = 20000) const {
        return zkvfaults::waitFor([&] { return last(topic) == payload; }, timeoutMs);
    }
    // Sends a marker on topic, which this subscriber matches, through the broker and waits
    // for it: whatever the broker took before has reached this subscriber by then.
    bool passMarker(const QString& topic, int timeoutMs = 10000) {
        const QByteArray payload = "marker " + QByteArray::number(++mMarkers);
        if (mosquitto_publish(mMosq, nullptr, topic.toUtf8().constData(), payload.size(), payload.constData(),
                              1, false) != MOSQ_ERR_SUCCESS)
            return false;
        return zkvfaults::waitFor([&] { return payloadsOn(topic).contains(payload); }, timeoutMs);
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mMutex);
        mMessages.clear();
    }

private:
    QList<QByteArray> payloadsOn(const QString& topic) const {
        QList<QByteArray> out;
        for (const Message& m : on(topic))
            out << m.payload;
        return out;
    }

    std::string mTopic;
    int mMarkers = 0;
    mosquitto* mMosq = nullptr;
    mutable std::mutex mMutex;
    std::vector<Message> mMessages;
};

} // namespace zkvfleet
