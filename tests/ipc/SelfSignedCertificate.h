#pragma once
// A throw-away certificate for 127.0.0.1, made at test time.

#include <QByteArray>

struct SelfSignedCertificate {
    QByteArray certificatePem;
    QByteArray privateKeyPem;
};

// Empty fields when OpenSSL fails.
SelfSignedCertificate makeLoopbackCertificate();
