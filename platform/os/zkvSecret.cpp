#include "zkvOs.h"

#include <ZKQBase.h>
#include <zkvFunctions.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace zkvos {
namespace {

const std::string kMarker = "zkvenc1:";
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

std::mutex keyMutex;

bool readKey(const std::string& path, QByteArray& key) {
    QFile file(zkq::str2qstr(path));
    if (!file.open(QIODevice::ReadOnly)) return false;
    key = file.read(kKeyBytes + 1);
    return key.size() == kKeyBytes;
}

// Creates the key file exclusively with mode 0600; another process may win the race.
bool createKey(const std::string& path, QByteArray& key) {
    QDir().mkpath(QFileInfo(zkq::str2qstr(path)).absolutePath());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return errno == EEXIST && readKey(path, key);
    key.resize(kKeyBytes);
    bool ok = RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyBytes) == 1 &&
              write(fd, key.constData(), kKeyBytes) == kKeyBytes;
    close(fd);
    if (!ok) unlink(path.c_str());
    return ok;
}

bool userKey(bool create, QByteArray& key) {
    std::lock_guard<std::mutex> lock(keyMutex);
    static QByteArray cached;
    if (cached.size() == kKeyBytes) {
        key = cached;
        return true;
    }
    const std::string path = secretKeyPath();
    if (!readKey(path, key) && !(create && createKey(path, key))) return false;
    cached = key;
    return true;
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytes(const QByteArray& a) { return reinterpret_cast<const unsigned char*>(a.constData()); }
unsigned char* bytes(QByteArray& a) { return reinterpret_cast<unsigned char*>(a.data()); }

} // namespace

std::string secretKeyPath() {
    return zkq::qstr2str(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) +
           "/Quillmore/zkvmonitor.key";
}

bool isProtectedSecret(const std::string& stored) { return stored.compare(0, kMarker.size(), kMarker) == 0; }

bool protectSecret(const std::string& plain, std::string& stored) {
    QByteArray key;
    if (!userKey(true, key)) {
        zkv::APPshowMessage("cannot create the key file " + secretKeyPath(), zkv::LK_FAILURE);
        return false;
    }
    QByteArray nonce(kNonceBytes, '\0');
    if (RAND_bytes(bytes(nonce), kNonceBytes) != 1) return false;
    QByteArray cipher(int(plain.size()), '\0');
    QByteArray tag(kTagBytes, '\0');
    CipherCtx c;
    int len = 0;
    bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1 &&
              EVP_EncryptUpdate(c.ctx, bytes(cipher), &len, reinterpret_cast<const unsigned char*>(plain.data()),
                                int(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(c.ctx, bytes(cipher) + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) == 1;
    if (!ok) return false;
    stored = kMarker + (nonce + cipher + tag).toBase64().toStdString();
    return true;
}

bool unprotectSecret(const std::string& stored, std::string& plain) {
    if (!isProtectedSecret(stored)) return false;
    const QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(stored.substr(kMarker.size())));
    QByteArray key;
    if (raw.size() < kNonceBytes + kTagBytes || !userKey(false, key)) return false;
    const QByteArray nonce = raw.left(kNonceBytes);
    const QByteArray cipher = raw.mid(kNonceBytes, raw.size() - kNonceBytes - kTagBytes);
    QByteArray tag = raw.right(kTagBytes);
    QByteArray out(cipher.size(), '\0');
    CipherCtx c;
    int len = 0;
    bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1 &&
              EVP_DecryptUpdate(c.ctx, bytes(out), &len, bytes(cipher), cipher.size()) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(c.ctx, bytes(out) + len, &len) == 1;
    if (!ok) return false;
    plain = out.toStdString();
    return true;
}

} // namespace zkvos
