// THttpClient against HTTP and HTTPS servers on 127.0.0.1 run by the test in its own event
// loop, which the client's blocking calls keep turning.

#include "LoopbackPort.h"
#include "SelfSignedCertificate.h"

#include <THttpClient.h>
#include <TestSupport.h>

#include <QMap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

#include <memory>

namespace {

const QByteArray kText = QString::fromUtf8("你好, world").toUtf8();
const char kFormType[] = "application/x-www-form-urlencoded";

struct Request {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

const int kEndlessCap = 32 * 1024 * 1024; // what an "endless" body sends before it stalls
const int kTrickleBytes = 8;
const int kTrickleGapMs = 150;

// Answers GET /text, GET /png and POST /echo; anything else is a 404 with a body. Every
// connection is closed after one answer. With a certificate it speaks TLS. Faulty peers:
// /silent never answers; /endless streams a body without length; /declared-huge announces
// one byte over 64 MiB; /sized sends sizedBytes bytes; /trickle sends one byte every
// kTrickleGapMs; /cut announces cutBody but closes after half of it; /moved redirects to
// /png, /loop to /loop1, /loop1 to /loop2 and so on, /downgrade to downgradeTo.
class HttpServer : public QTcpServer {
public:
    explicit HttpServer(QByteArray png, int watchdogMs = 20000)
        : mPng(std::move(png)), mWatchdogMs(watchdogMs) {
        listen(QHostAddress::LocalHost, 0);
    }
    void useTls(const QSslCertificate& certificate, const QSslKey& key) {
        mCertificate = certificate;
        mKey = key;
    }
    QString url(const QString& scheme, const QString& path) const {
        return QString("%1://127.0.0.1:%2%3").arg(scheme).arg(serverPort()).arg(path);
    }

    QList<Request> requests;
    int connections = 0;
    bool watchdogFired = false; // a call was ended by the test, not by the client
    qint64 streamed = 0;        // body bytes of /endless handed to the network
    QByteArray cutBody;
    int sizedBytes = 0;
    QByteArray downgradeTo;

protected:
    void incomingConnection(qintptr descriptor) override {
        ++connections;
        QTcpSocket* socket = nullptr;
        if (mCertificate.isNull()) {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        } else {
            auto* tls = new QSslSocket(this);
            tls->setSocketDescriptor(descriptor);
            tls->setLocalCertificate(mCertificate);
            tls->setPrivateKey(mKey);
            tls->startServerEncryption();
            socket = tls;
        }
        // Bounds every blocking call of the client: dropping a connection finishes its reply.
        QTimer::singleShot(mWatchdogMs, socket, [this, socket] {
            watchdogFired = true;
            socket->abort();
        });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            Request request;
            if (!parse(*buffer, request)) return;
            answer(socket, request);
            // One request per connection: what follows on it is never answered.
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    static bool parse(const QByteArray& bytes, Request& request) {
        const int headEnd = bytes.indexOf("\r\n\r\n");
        if (headEnd < 0) return false;
        const QList<QByteArray> lines = bytes.left(headEnd).split('\n');
        const QList<QByteArray> start = lines.first().trimmed().split(' ');
        if (start.size() < 2) return false;
        request.method = start.at(0);
        request.path = start.at(1);
        for (const QByteArray& line : lines.mid(1)) {
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
        }
        const int length = request.headers.value("content-length", "0").toInt();
        request.body = bytes.mid(headEnd + 4);
        return request.body.size() >= length;
    }
    static QByteArray head(const QByteArray& status, const QByteArray& fields) {
        return "HTTP/1.1 " + status + "\r\n" + fields + "Connection: close\r\n\r\n";
    }
    static QByteArray lengthField(qint64 length) {
        return "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    // Writes another piece whenever the last one has gone, up to the cap; then stalls.
    void streamWithoutEnd(QTcpSocket* socket) {
        socket->write(head("200 OK", "Content-Type: text/plain\r\n"));
        auto more = [this, socket] {
            if (socket->bytesToWrite() > 0 || streamed >= kEndlessCap) return;
            const QByteArray piece(256 * 1024, 'e');
            streamed += socket->write(piece);
        };
        connect(socket, &QTcpSocket::bytesWritten, this, more);
        more();
    }
    void trickle(QTcpSocket* socket) {
        socket->write(head("200 OK", lengthField(kTrickleBytes)));
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, this, [socket, timer, sent = 0]() mutable {
            socket->write(QByteArray::number(++sent));
            if (sent < kTrickleBytes) return;
            timer->stop();
            socket->disconnectFromHost();
        });
        timer->start(kTrickleGapMs);
    }
    // Returns false when the path is none of the faulty peers'.
    bool answerFaulty(QTcpSocket* socket, const QByteArray& path) {
        if (path == "/silent") return true;
        if (path == "/endless") {
            streamWithoutEnd(socket);
        } else if (path == "/declared-huge") {
            socket->write(head("200 OK", lengthField(64 * 1024 * 1024 + 1)) + QByteArray(64 * 1024, 'h'));
        } else if (path == "/sized") {
            socket->write(head("200 OK", lengthField(sizedBytes)) + QByteArray(sizedBytes, 's'));
            socket->disconnectFromHost();
        } else if (path == "/deflated") {
            // A few kilobytes on the wire that inflate to twice the sized body.
            const QByteArray packed = qCompress(QByteArray(2 * sizedBytes, 'z')).mid(4);
            socket->write(head("200 OK", "Content-Encoding: deflate\r\n" + lengthField(packed.size())) +
                          packed);
            socket->disconnectFromHost();
        } else if (path == "/trickle") {
            trickle(socket);
        } else if (path == "/cut") {
            socket->write(head("200 OK", lengthField(cutBody.size())) + cutBody.left(cutBody.size() / 2));
            socket->disconnectFromHost();
        } else if (path == "/moved" || path.startsWith("/loop") || path == "/downgrade") {
            const QByteArray target = path == "/moved" ? QByteArray("/png")
                                      : path == "/downgrade"
                                          ? downgradeTo
                                          : "/loop" + QByteArray::number(path.mid(5).toInt() + 1);
            socket->write(head("301 Moved Permanently", "Location: " + target + "\r\n" + lengthField(0)));
            socket->disconnectFromHost();
        } else {
            return false;
        }
        return true;
    }
    void answer(QTcpSocket* socket, const Request& request) {
        requests << request;
        if (answerFaulty(socket, request.path)) return;
        QByteArray status = "200 OK";
        QByteArray type = "text/plain; charset=utf-8";
        QByteArray body;
        if (request.method == "GET" && request.path == "/text") {
            body = kText;
        } else if (request.method == "GET" && request.path == "/png") {
            type = "image/png";
            body = mPng;
        } else if (request.method == "POST" && request.path == "/echo") {
            body = "received:" + request.body;
        } else {
            status = "404 Not Found";
            body = "missing";
        }
        socket->write(head(status, "Content-Type: " + type + "\r\n" + lengthField(body.size())) + body);
        socket->disconnectFromHost();
    }

    QByteArray mPng;
    QSslCertificate mCertificate;
    QSslKey mKey;
    const int mWatchdogMs;
};

cv::Mat testPicture(int type) {
    cv::Mat picture(5, 7, type);
    cv::randu(picture, 0, 256);
    return picture;
}

QByteArray encoded(const cv::Mat& picture, const char* extension) {
    std::vector<uchar> bytes;
    cv::imencode(extension, picture, bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

QByteArray png(const cv::Mat& picture) {
    return encoded(picture, ".png");
}

// The test certificate for 127.0.0.1, trusted by the process's default configuration
// while alive when asked to be.
class LoopbackCertificate {
public:
    explicit LoopbackCertificate(bool trusted) : mSaved(QSslConfiguration::defaultConfiguration()) {
        const SelfSignedCertificate made = makeLoopbackCertificate();
        certificate = QSslCertificate(made.certificatePem);
        key = QSslKey(made.privateKeyPem, QSsl::Ec);
        if (!trusted) return;
        QSslConfiguration withTest = mSaved;
        withTest.setCaCertificates(mSaved.caCertificates() << certificate);
        QSslConfiguration::setDefaultConfiguration(withTest);
    }
    ~LoopbackCertificate() { QSslConfiguration::setDefaultConfiguration(mSaved); }
    bool isNull() const { return certificate.isNull() || key.isNull(); }

    QSslCertificate certificate;
    QSslKey key;

private:
    const QSslConfiguration mSaved;
};

} // namespace

class TestTHttpClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void getText_data();
    void getText();
    void postForm_data();
    void postForm();
    void picture_data();
    void picture();
    void textIsNoPicture();
    void invalidUrl_data();
    void invalidUrl();
    void otherSchemesRefused_data();
    void otherSchemesRefused();
    void connectionRefused();
    void httpsCertificateChecked_data();
    void httpsCertificateChecked();
    void silentServerEndsCall();
    void slowTransferGoesOn();
    void bodySizeLimit_data();
    void bodySizeLimit();
    void redirects_data();
    void redirects();
    void noRedirectFromHttpsToHttp();
    void pictureCutShort();
    void failuresAreDebugLines_data();
    void failuresAreDebugLines();

private:
    const cv::Mat mColour = testPicture(CV_8UC3);
};

void TestTHttpClient::initTestCase() {
    // Without SSL support every GET is refused; this machine's Qt must have it.
    QVERIFY(QSslSocket::supportsSsl());
}

void TestTHttpClient::getText_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("body");
    QTest::newRow("with scheme") << "http://127.0.0.1:%1/text" << QByteArray("/text")
                                 << QString::fromUtf8(kText);
    QTest::newRow("without scheme") << "127.0.0.1:%1/text" << QByteArray("/text") << QString::fromUtf8(kText);
    QTest::newRow("HTTP error keeps its body")
        << "http://127.0.0.1:%1/nothing" << QByteArray("/nothing") << "missing";
}

void TestTHttpClient::getText() {
    QFETCH(QString, url);
    QFETCH(QByteArray, path);
    QFETCH(QString, body);
    HttpServer server(png(mColour));
    zkvtest::LogCapture log;
    THttpClient client;
    QCOMPARE(client.sendDataS(url.arg(server.serverPort()).toStdString()), body);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.requests.at(0).method, QByteArray("GET"));
    QCOMPARE(server.requests.at(0).path, path);
    QCOMPARE(log.texts(zkv::LK_FAILURE), QStringList());
}

void TestTHttpClient::postForm_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("form") << QByteArray("name=%E7%9B%B8%E6%9C%BA&index=2");
}

void TestTHttpClient::postForm() {
    QFETCH(QByteArray, body);
    HttpServer server(png(mColour));
    THttpClient client;
    QCOMPARE(client.postData(server.url("http", "/echo").toStdString(), body),
             QString::fromUtf8("received:" + body));
    QCOMPARE(server.requests.size(), 1);
    const Request& seen = server.requests.at(0);
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.headers.value("content-type"), QByteArray(kFormType));
    QCOMPARE(seen.headers.value("content-length"), QByteArray::number(body.size()));
    QCOMPARE(seen.body, body);
}

void TestTHttpClient::picture_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("colour") << CV_8UC3;
    QTest::newRow("grey becomes colour") << CV_8UC1;
}

void TestTHttpClient::picture() {
    QFETCH(int, type);
    const cv::Mat sent = type == CV_8UC3 ? mColour : testPicture(type);
    HttpServer server(png(sent));
    THttpClient client;
    const cv::Mat got = client.sendDataM(server.url("http", "/png").toStdString());
    QCOMPARE(got.type(), CV_8UC3);
    QCOMPARE(got.rows, sent.rows);
    QCOMPARE(got.cols, sent.cols);
    cv::Mat expected = sent;
    if (type == CV_8UC1) cv::merge(std::vector<cv::Mat>{sent, sent, sent}, expected);
    QCOMPARE(cv::norm(got, expected, cv::NORM_INF), 0.0);
}

void TestTHttpClient::textIsNoPicture() {
    HttpServer server(png(mColour));
    THttpClient client;
    QVERIFY(client.sendDataM(server.url("http", "/text").toStdString()).empty());
    QVERIFY(client.sendDataM(server.url("http", "/nothing").toStdString()).empty());
    QCOMPARE(server.requests.size(), 2);
}

void TestTHttpClient::invalidUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << QString();
    QTest::newRow("white space only") << " \t ";
}

// Only the web's schemes: a path or a file: URL must never read a local file.
void TestTHttpClient::otherSchemesRefused_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("absolute path") << "/etc/passwd"
                                   << "file";
    QTest::newRow("file URL") << "file:///etc/hostname"
                              << "file";
    QTest::newRow("ftp") << "ftp://127.0.0.1/x"
                         << "ftp";
    QTest::newRow("data") << "data:text/plain,hello"
                          << "data";
}

void TestTHttpClient::otherSchemesRefused() {
    QFETCH(QString, url);
    QFETCH(QString, scheme);
    zkvtest::LogCapture log;
    THttpClient client;
    QCOMPARE(client.sendDataS(url.toStdString()), QString());
    QCOMPARE(client.postData(url.toStdString(), "a=1"), QString());
    const QString refused = "THttpClient takes only http and https URLs, not " + scheme + ":";
    QCOMPARE(log.texts(zkv::LK_FAILURE), (QStringList{refused, refused}));
}

void TestTHttpClient::invalidUrl() {
    QFETCH(QString, url);
    zkvtest::LogCapture log;
    THttpClient client;
    QCOMPARE(client.sendDataS(url.toStdString()), QString());
    QCOMPARE(client.postData(url.toStdString(), "a=1"), QString());
    QVERIFY(client.sendDataM(url.toStdString()).empty());
    QCOMPARE(log.texts(zkv::LK_FAILURE), (QStringList{"newUrl.isValid", "newUrl.isValid", "newUrl.isValid"}));
}

void TestTHttpClient::connectionRefused() {
    const quint16 port = unusedPort();
    QVERIFY(port != 0);
    zkvtest::LogCapture log;
    THttpClient client;
    const std::string url = QString("http://127.0.0.1:%1/text").arg(port).toStdString();
    QCOMPARE(client.sendDataS(url), QString());
    QCOMPARE(client.postData(url, "a=1"), QString());
    QCOMPARE(log.texts(zkv::LK_FAILURE), QStringList());
}

void TestTHttpClient::httpsCertificateChecked_data() {
    QTest::addColumn<bool>("trusted");
    QTest::newRow("self-signed, not trusted") << false;
    QTest::newRow("trusted by the caller") << true;
}

void TestTHttpClient::httpsCertificateChecked() {
    QFETCH(bool, trusted);
    LoopbackCertificate tls(trusted);
    QVERIFY(!tls.isNull());
    HttpServer server(png(mColour));
    server.useTls(tls.certificate, tls.key);
    THttpClient client;
    const QString body = client.sendDataS(server.url("https", "/text").toStdString());

    QCOMPARE(server.connections, 1); // the handshake was reached either way
    QCOMPARE(body, trusted ? QString::fromUtf8(kText) : QString());
    QCOMPARE(server.requests.size(), trusted ? 1 : 0);
}

// Every kind of call ends once nothing has arrived for the inactivity time.
void TestTHttpClient::silentServerEndsCall() {
    HttpServer server(png(mColour), 10000);
    zkvtest::LogCapture log;
    THttpClient client;
    client.setInactivityTimeout(300);
    const std::string url = server.url("http", "/silent").toStdString();
    QCOMPARE(client.sendDataS(url), QString());
    QCOMPARE(client.postData(url, "a=1"), QString());
    QVERIFY(client.sendDataM(url).empty());
    QVERIFY(!server.watchdogFired);
    QCOMPARE(server.requests.size(), 3);
    QCOMPARE(log.texts(zkv::LK_DEBUG).filter("/silent: OperationCanceledError").size(), 3);
}

void TestTHttpClient::slowTransferGoesOn() {
    HttpServer server(png(mColour), 10000);
    THttpClient client;
    // Longer in all than the inactivity time, but never silent that long.
    client.setInactivityTimeout(kTrickleGapMs * 4);
    QCOMPARE(client.sendDataS(server.url("http", "/trickle").toStdString()), QString("12345678"));
    QVERIFY(!server.watchdogFired);
}

void TestTHttpClient::bodySizeLimit_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("limit"); // 0: the default
    QTest::addColumn<int>("kept");     // bytes returned
    QTest::newRow("endless body") << "/endless" << qint64(1024 * 1024) << 0;
    QTest::newRow("announced one byte over the default") << "/declared-huge" << qint64(0) << 0;
    QTest::newRow("exactly the limit") << "/sized" << qint64(1024 * 1024) << 1024 * 1024;
    QTest::newRow("small on the wire, over the limit inflated") << "/deflated" << qint64(1024 * 1024) << 0;
}

void TestTHttpClient::bodySizeLimit() {
    QFETCH(QString, path);
    QFETCH(qint64, limit);
    QFETCH(int, kept);
    HttpServer server(png(mColour), 10000);
    server.sizedBytes = 1024 * 1024;
    zkvtest::LogCapture log;
    THttpClient client;
    if (limit > 0) client.setMaxBodySize(limit);
    QCOMPARE(client.sendDataS(server.url("http", path).toStdString()).size(), kept);
    QVERIFY(!server.watchdogFired);
    QVERIFY(server.streamed < kEndlessCap);
    const QString dropped = QString("THttpClient: the reply is larger than %1 bytes and was dropped")
                                .arg(limit ? limit : 64 << 20);
    QCOMPARE(log.texts(zkv::LK_FAILURE), kept ? QStringList() : QStringList{dropped});
}

void TestTHttpClient::redirects_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("requested");
    QTest::addColumn<bool>("picture");
    QTest::newRow("moved picture") << "/moved" << QStringList{"/moved", "/png"} << true;
    QTest::newRow("endless chain, five followed")
        << "/loop" << QStringList{"/loop", "/loop1", "/loop2", "/loop3", "/loop4", "/loop5"} << false;
}

void TestTHttpClient::redirects() {
    QFETCH(QString, path);
    QFETCH(QStringList, requested);
    QFETCH(bool, picture);
    HttpServer server(png(mColour), 10000);
    zkvtest::LogCapture log;
    THttpClient client;
    const cv::Mat got = client.sendDataM(server.url("http", path).toStdString());
    QCOMPARE(!got.empty(), picture);
    if (picture) QCOMPARE(cv::norm(got, mColour, cv::NORM_INF), 0.0);
    // The network layer may send a request again on a new connection, so paths are compared.
    QStringList paths;
    for (const Request& request : server.requests)
        paths << QString::fromUtf8(request.path);
    paths.removeDuplicates();
    QCOMPARE(paths, requested);
    QCOMPARE(log.texts(zkv::LK_DEBUG).filter("TooManyRedirectsError").size(), picture ? 0 : 1);
}

void TestTHttpClient::noRedirectFromHttpsToHttp() {
    LoopbackCertificate tls(true);
    QVERIFY(!tls.isNull());
    HttpServer plain(png(mColour), 10000);
    HttpServer secure(png(mColour), 10000);
    secure.useTls(tls.certificate, tls.key);
    secure.downgradeTo = plain.url("http", "/text").toUtf8();
    zkvtest::LogCapture log;
    THttpClient client;
    QCOMPARE(client.sendDataS(secure.url("https", "/downgrade").toStdString()), QString());
    QCOMPARE(secure.requests.size(), 1);
    QCOMPARE(plain.requests.size(), 0);
    QCOMPARE(log.texts(zkv::LK_DEBUG).filter("InsecureRedirectError").size(), 1);
}

void TestTHttpClient::pictureCutShort() {
    HttpServer server(png(mColour), 10000);
    cv::Mat photo(48, 64, CV_8UC3);
    cv::randu(photo, 0, 256);
    server.cutBody = encoded(photo, ".jpg");
    // What arrives would decode, into a partly grey picture.
    const QByteArray half = server.cutBody.left(server.cutBody.size() / 2);
    QVERIFY(
        !cv::imdecode(cv::Mat(1, half.size(), CV_8UC1, const_cast<char*>(half.constData())), cv::IMREAD_COLOR)
             .empty());
    THttpClient client;
    QVERIFY(client.sendDataM(server.url("http", "/cut").toStdString()).empty());
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(!server.watchdogFired);
}

void TestTHttpClient::failuresAreDebugLines_data() {
    QTest::addColumn<QString>("url"); // {port}: the server's, {closed}: a closed one
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("logged");
    QTest::newRow("HTTP error keeps its body")
        << "http://127.0.0.1:{port}/nothing"
        << "missing"
        << "THttpClient http://127.0.0.1:{port}/nothing: ContentNotFoundError, HTTP status 404";
    QTest::newRow("cut short keeps what arrived")
        << "http://127.0.0.1:{port}/cut"
        << "abcd"
        << "THttpClient http://127.0.0.1:{port}/cut: RemoteHostClosedError";
    QTest::newRow("refused")
        << "http://127.0.0.1:{closed}/text"
        << ""
        << "THttpClient http://127.0.0.1:{closed}/text: ConnectionRefusedError, HTTP status none";
    QTest::newRow("secrets of the URL left out")
        << "http://user:secret@127.0.0.1:{port}/nothing?token=abc"
        << "missing"
        << "THttpClient http://127.0.0.1:{port}/nothing: ContentNotFoundError, HTTP status 404";
}

void TestTHttpClient::failuresAreDebugLines() {
    QFETCH(QString, url);
    QFETCH(QString, body);
    QFETCH(QString, logged);
    HttpServer server(png(mColour), 10000);
    server.cutBody = "abcdefgh";
    const quint16 closed = unusedPort();
    zkvtest::LogCapture log;
    THttpClient client;
    const auto fill = [&](QString text) {
        return text.replace("{port}", QString::number(server.serverPort()))
            .replace("{closed}", QString::number(closed));
    };
    QCOMPARE(client.sendDataS(fill(url).toStdString()), body);
    const QStringList lines = log.texts(zkv::LK_DEBUG).filter("THttpClient");
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(fill(logged)), qPrintable(lines[0]));
    QCOMPARE(log.texts(zkv::LK_FAILURE), QStringList());
}

QTEST_GUILESS_MAIN(TestTHttpClient)
#include "tst_THttpClient.moc"
