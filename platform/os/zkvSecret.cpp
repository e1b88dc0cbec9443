/*
 * Encrypts short secrets such as passwords with AES-256-GCM under a key kept in a file of the
 * user's configuration folder, and decrypts them again. Both directions get the key through
 * userKey, which holds the mutex while it reads, creates or reports on the file. Encrypting may
 * create a missing key; decrypting may not, because a new key could not open old text. The stored
 * text is a marker followed by the base64 of nonce, ciphertext and tag, and the tag lets a wrong
 * key or altered text be noticed.
 */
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
// Twelve bytes is GCM's default nonce length, so neither direction has to set the length on the
// context.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

// Covers threads of this process; between processes, link() in createKey settles who wins.
std::mutex keyMutex;

// Missing and unusable are kept apart because a missing key may be created, while an unusable one
// must stay in place.
enum KeyState { KEY_OK, KEY_MISSING, KEY_UNUSABLE };

KeyState readKey(const std::string& path, QByteArray& key, std::string& problem) {
    QFile file(zkq::str2qstr(path));
    if (!file.exists()) return KEY_MISSING;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = "cannot be read (" + zkq::qstr2str(file.errorString()) + ")";
        return KEY_UNUSABLE;
    }
    // Asking for one byte too many exposes a longer file: it yields 33 bytes and is reported as
    // "33 or more", where a read of 32 would pass it as a good key.
    key = file.read(kKeyBytes + 1);
    if (key.size() == kKeyBytes) return KEY_OK;
    problem = "holds " + std::to_string(key.size()) + (key.size() > kKeyBytes ? " or more" : "") +
              " bytes instead of " + std::to_string(kKeyBytes);
    return KEY_UNUSABLE;
}

bool writeAll(int fd, const QByteArray& data) {
    return write(fd, data.constData(), size_t(data.size())) == data.size();
}

// Syncing the key file secures its content but not its name; the folder entry needs its own fsync.
bool syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// The key is written to a temporary file and synced before it gets its name, so no one ever
// sees a partly written key, even after a crash or power loss; link() never replaces a key
// another process created meanwhile, whose key is then used.
bool createKey(const std::string& path, QByteArray& key, std::string& problem) {
    const std::string folder = zkq::qstr2str(QFileInfo(zkq::str2qstr(path)).absolutePath());
    QDir().mkpath(zkq::str2qstr(folder));
    // The temporary file sits beside the target because link() cannot cross file systems. mkostemp
    // overwrites the X characters in place.
    std::string temp = path + ".XXXXXX";
    const int fd = mkostemp(&temp[0], O_CLOEXEC); // mode 0600
    if (fd < 0) {
        problem = "cannot be created (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    key.resize(kKeyBytes);
    const bool written = RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), kKeyBytes) == 1 &&
                         writeAll(fd, key) && fsync(fd) == 0;
    // errno is saved at once, as close and unlink may change it.
    const int writeError = errno;
    close(fd);
    const bool linked = written && link(temp.c_str(), path.c_str()) == 0;
    const int linkError = errno;
    // After a successful link the content lives on under the final name; otherwise this removes
    // the leftover.
    unlink(temp.c_str());
    if (!written) {
        problem = "cannot be written (" + std::string(std::strerror(writeError)) + ")";
        return false;
    }
    if (!linked) {
        // key still holds the random bytes that lost the race; readKey replaces them with the
        // winner's key.
        if (linkError == EEXIST) return readKey(path, key, problem) == KEY_OK;
        problem = "cannot be created (" + std::string(std::strerror(linkError)) + ")";
        return false;
    }
    // The key is already in place and usable, so a failed sync is logged without failing the call.
    if (!syncFolder(folder)) zkv::outPutDebugString("key folder could not be synced: ", folder);
    return true;
}

// An unusable key file is reported once per path and never replaced: the passwords stored
// under it come back when the user restores it.
void reportUnusableKey(const std::string& path, const std::string& problem) {
    // Needs no lock of its own, since userKey calls this with keyMutex held.
    static std::string reported;
    if (reported == path) return;
    reported = path;
    zkv::APPshowMessage("the key file " + path + " " + problem +
                            "; camera passwords can neither be decrypted nor stored until it is restored "
                            "(or removed, after which every password must be entered again)",
                        zkv::LK_FAILURE);
}

// Read afresh each time (settings are loaded and saved rarely), so a key file removed or
// replaced meanwhile is noticed.
bool userKey(bool create, QByteArray& key) {
    std::lock_guard<std::mutex> lock(keyMutex);
    const std::string path = secretKeyPath();
    std::string problem;
    const KeyState state = readKey(path, key, problem);
    if (state == KEY_OK || (state == KEY_MISSING && create && createKey(path, key, problem))) return true;
    // A key that is merely missing while create is false leaves problem empty, so it fails without
    // a message.
    if (!problem.empty()) reportUnusableKey(path, problem);
    return false;
}

// Frees the context on every return path; a failed allocation leaves ctx null, which users test
// before the first call.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytes(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}
unsigned char* bytes(QByteArray& a) {
    return reinterpret_cast<unsigned char*>(a.data());
}

} // namespace

std::string secretKeyPath() {
    return zkq::qstr2str(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) +
           "/Quillmore/zkvmonitor.key";
}

bool isProtectedSecret(const std::string& stored) {
    // compare limits itself to the text's length, so text shorter than the marker gives false
    // without throwing.
    return stored.compare(0, kMarker.size(), kMarker) == 0;
}

// A password of 5 bytes becomes 12 + 5 + 16 = 33 bytes, 44 base64 characters and, with the marker,
// 52. On failure stored is unchanged.
bool protectSecret(const std::string& plain, std::string& stored) {
    QByteArray key;
    if (!userKey(true, key)) return false;
    // GCM loses its protection if a nonce repeats under one key, so each call draws a new one;
    // equal passwords therefore give different stored texts.
    QByteArray nonce(kNonceBytes, '\0');
    if (RAND_bytes(bytes(nonce), kNonceBytes) != 1) return false;
    QByteArray cipher(int(plain.size()), '\0');
    QByteArray tag(kTagBytes, '\0');
    CipherCtx c;
    int len = 0;
    // The order matters: the tag can be fetched only after the final step, and the first failure
    // stops the chain.
    bool ok =
        c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) == 1 &&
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
    // 28 bytes is the least possible, an empty secret. The length is tested first, so text that is
    // too short never touches the key file.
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
    // The update step already puts unverified bytes in out; the final step checks the tag, so
    // plain is assigned only after it succeeds.
    if (!ok) return false;
    plain = out.toStdString();
    return true;
}

} // namespace zkvos
