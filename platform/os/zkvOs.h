#pragma once
// What the program needs of the operating system: the data volume, the per-user data
// folders, folder creation, per-user protection of secrets and named shared memory.

#include <cstddef>
#include <string>

#define ZKVOS_API __attribute__((visibility("default")))

namespace zkvos {

// The data volume: $ZKV_DATA_DRIVE, or /data.
ZKVOS_API std::string dataVolumePath();
// Total size in bytes of the volume at path when it is an existing, writable folder on a
// file system that reports a size; false otherwise.
ZKVOS_API bool volumeTotalBytes(const std::string& path, double& bytes);
// The user's application-data folder ($XDG_DATA_HOME, default ~/.local/share); empty when
// it cannot be determined.
ZKVOS_API std::string roamingAppDataDir();
// Creates one folder level with dataFolderMode(); false when it could not be created (it
// may exist already).
ZKVOS_API bool createDirectory(const std::string& path);
// Creates path and every missing folder above it, each with dataFolderMode().
ZKVOS_API bool createFolderPath(const std::string& path);

// Who may read what the monitor writes: its user and group (folders 0750, files 0640), or
// everyone (0755, 0644) for a host program of another user outside that group.
ZKVOS_API void setDataReadableByOthers(bool readable);
ZKVOS_API unsigned dataFolderMode();
ZKVOS_API unsigned dataFileMode();
// Brings an existing folder or file to what those modes allow: narrowed by default, widened
// to them when others may read (never widened to group or other write).
ZKVOS_API bool fitDataMode(int fd);
// The same for the folder at path, never through a link.
ZKVOS_API bool fitFolderMode(const std::string& path);

// True when path is an existing folder, not a link, that belongs to the user running the
// monitor and that neither group nor others may write; else false with the reason.
ZKVOS_API bool privateFolder(const std::string& path, std::string& reason);
ZKVOS_API bool isSymbolicLink(const std::string& path);
// open() that refuses a symbolic link as the last name (ELOOP) and is closed on exec.
ZKVOS_API int openNoFollow(const std::string& path, int flags, unsigned mode);

// Secrets are stored as a marker followed by base64 of nonce, cipher text and tag
// (AES-256-GCM), under a per-user key file created on first use with mode 0600.
ZKVOS_API bool isProtectedSecret(const std::string& stored);
// False when no key is available; the secret is then not to be stored at all.
ZKVOS_API bool protectSecret(const std::string& plain, std::string& stored);
// False for a marked value that does not decrypt (another user's key, damaged text).
ZKVOS_API bool unprotectSecret(const std::string& stored, std::string& plain);
ZKVOS_API std::string secretKeyPath();

// One monitor per data root: an exclusive lock on the file at path (created 0600, never
// through a link), with this process's pid written in it, held until the process ends; the
// system releases it when the process dies, however it dies. False, with the reason, when
// another process holds it or the file cannot be opened.
ZKVOS_API bool lockInstanceFile(const std::string& path, std::string& reason);

enum SharedBlockError { SB_OK = 0, SB_CREATE_FAILED, SB_MAP_FAILED, SB_BUSY };
// Opens or creates the named POSIX shared memory object (mode 0600) and maps size bytes.
// A new object is sized and reads zero (one that cannot be sized is removed again); an
// existing one is used as it is when it belongs to this user, neither group nor others may
// write it and it holds size bytes, else SB_MAP_FAILED with the reason. The object is never
// unlinked after use, so readers keep the last values.
// With exclusive, a block that is ours is flocked before it is sized or mapped, and the lock
// is held until the process ends: SB_BUSY, naming the holder, while another process holds it.
ZKVOS_API unsigned char* openSharedBlock(const std::string& name, size_t size, SharedBlockError& error,
                                         std::string& reason, bool exclusive = false);

} // namespace zkvos
