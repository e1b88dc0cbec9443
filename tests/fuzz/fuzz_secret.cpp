// Stored password text → zkvos::unprotectSecret, as it is and behind the marker; and every
// input protected and unprotected again must come back unchanged.
//
// The run uses a fixed key in its private key file, so that seeds made with that key reach
// the decryption and tag check instead of stopping at the key lookup.
#include "FuzzSupport.h"

#include <zkvOs.h>

#include <QDir>
#include <QFileInfo>

#include <string>

namespace {
const std::string kMarker = "zkvenc1:";
const QByteArray kFuzzKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"
                                                "101112131415161718191a1b1c1d1e1f");
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zkvfuzz::prepareEnvironment();
    const QString keyPath = QString::fromStdString(zkvos::secretKeyPath());
    QDir().mkpath(QFileInfo(keyPath).absolutePath());
    zkvfuzz::writeFile(keyPath, reinterpret_cast<const uint8_t*>(kFuzzKey.constData()),
                       size_t(kFuzzKey.size()));
    // A marker change would otherwise leave the marked half of this target testing nothing.
    if (!zkvos::isProtectedSecret(kMarker)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string plain;
    zkvos::unprotectSecret(text, plain);
    zkvos::unprotectSecret(kMarker + text, plain);

    std::string stored;
    std::string back;
    if (!zkvos::protectSecret(text, stored) || !zkvos::isProtectedSecret(stored) ||
        !zkvos::unprotectSecret(stored, back) || back != text)
        std::abort();
    return 0;
}
