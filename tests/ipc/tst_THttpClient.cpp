// THttpClient against HTTP and HTTPS servers on 127.0.0.1 run by the test in its own event
// loop, which the client's blocking calls keep turning.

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

// Answers GET /text, GET /png and POST /echo; anything else is a 404 with a body. Every
// connection is closed after one answer. With a certificate it speaks TLS.
class HttpServer : public QTcpServer {
  public:
    explicit HttpServer(QByteArray png) : mPng(std::move(png)) {
        listen(QHostAddress::LocalHost, 0);
        // Bounds every blocking call of the client: dropping the connections finishes its reply.
        mWatchdog.setSingleShot(true);
        connect(&mWatchdog, &QTimer::timeout, this, [this] {
            for (QTcpSocket* socket : findChildren<QTcpSocket*>())
                socket->abort();
        });
        mWatchdog.start(20000);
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
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            Request request;
            if (parse(*buffer, request)) answer(socket, request);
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
    void answer(QTcpSocket* socket, const Request& request) {
        requests << request;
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
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QByteArray mPng;
    QSslCertificate mCertificate;
    QSslKey mKey;
    QTimer mWatchdog;
};

cv::Mat testPicture(int type) {
    cv::Mat picture(5, 7, type);
    cv::randu(picture, 0, 256);
    return picture;
}

QByteArray png(const cv::Mat& picture) {
    std::vector<uchar> bytes;
    cv::imencode(".png", picture, bytes);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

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
    void connectionRefused();
    void httpsCertificateChecked_data();
    void httpsCertificateChecked();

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
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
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
    const SelfSignedCertificate made = makeLoopbackCertificate();
    const QSslCertificate certificate(made.certificatePem);
    const QSslKey key(made.privateKeyPem, QSsl::Ec);
    QVERIFY(!certificate.isNull() && !key.isNull());

    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    if (trusted) {
        QSslConfiguration withTest = saved;
        withTest.setCaCertificates(saved.caCertificates() << certificate);
        QSslConfiguration::setDefaultConfiguration(withTest);
    }
    HttpServer server(png(mColour));
    server.useTls(certificate, key);
    THttpClient client;
    const QString body = client.sendDataS(server.url("https", "/text").toStdString());
    QSslConfiguration::setDefaultConfiguration(saved);

    QCOMPARE(server.connections, 1); // the handshake was reached either way
    QCOMPARE(body, trusted ? QString::fromUtf8(kText) : QString());
    QCOMPARE(server.requests.size(), trusted ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestTHttpClient)
#include "tst_THttpClient.moc"
