/* Reader of the monitor's status block; see zkv_status.h. */
#if !defined(_POSIX_C_SOURCE) || _POSIX_C_SOURCE < 200809L
#undef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L
#endif

#include "zkv_status.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum {
    SNAPSHOT_SIZE = 2 + ZKV_STATUS_TIME_SLOT,
    /* The monitor rewrites a camera's bytes every few tens of milliseconds and a copy
       takes well under a microsecond, so two copies nearly always agree at once. */
    READ_ATTEMPTS = 16
};

static int open_failure(zkv_status_block* block, int error) {
    block->sys_error = error;
    switch (error) {
    case ENOENT:
        return ZKV_STATUS_NO_BLOCK;
    case EACCES:
    case EPERM:
        return ZKV_STATUS_DENIED;
    case EINVAL:
    case ENAMETOOLONG:
        return ZKV_STATUS_BAD_ARGUMENT;
    default:
        return ZKV_STATUS_SYSTEM;
    }
}

int zkv_status_default_name(char* out, size_t size) {
    const char* own = getenv(ZKV_STATUS_NAME_VARIABLE);
    const char* base = own && own[0] ? own : ZKV_STATUS_BASENAME;
    const size_t length = strlen(base);
    if (!out || size == 0) return ZKV_STATUS_BAD_ARGUMENT;
    out[0] = '\0';
    if (strchr(base, '/') || length + 1 > ZKV_STATUS_NAME_MAX || length + 2 > size)
        return ZKV_STATUS_BAD_ARGUMENT;
    out[0] = '/';
    memcpy(out + 1, base, length + 1);
    return ZKV_STATUS_OK;
}

int zkv_status_open(zkv_status_block* block, const char* name) {
    char own_name[ZKV_STATUS_NAME_MAX + 1];
    struct stat st;
    void* view;
    int fd;
    int error;

    if (!block) return ZKV_STATUS_BAD_ARGUMENT;
    block->base = NULL;
    block->sys_error = 0;
    if (!name) {
        if (zkv_status_default_name(own_name, sizeof(own_name)) != ZKV_STATUS_OK)
            return ZKV_STATUS_BAD_ARGUMENT;
        name = own_name;
    }
    fd = shm_open(name, O_RDONLY, 0);
    if (fd < 0) return open_failure(block, errno);
    if (fstat(fd, &st) != 0) {
        error = errno;
        close(fd);
        block->sys_error = error;
        return ZKV_STATUS_SYSTEM;
    }
    /* POSIX shared memory is machine-wide: anyone who may write the block could fake the
       person flags, so only a block of this user that only this user may write counts. */
    if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH))) {
        close(fd);
        return ZKV_STATUS_UNTRUSTED;
    }
    /* Mapping past the object's end would fault on the first read. */
    if (st.st_size < ZKV_STATUS_SIZE) {
        close(fd);
        return ZKV_STATUS_TOO_SMALL;
    }
    view = mmap(NULL, ZKV_STATUS_SIZE, PROT_READ, MAP_SHARED, fd, 0);
    error = errno;
    close(fd); /* the mapping keeps the object */
    if (view == MAP_FAILED) {
        block->sys_error = error;
        return ZKV_STATUS_SYSTEM;
    }
    block->base = (const volatile unsigned char*)view;
    return ZKV_STATUS_OK;
}

static void copy_camera(const volatile unsigned char* base, int camera, unsigned char* dst) {
    const volatile unsigned char* slot = base + ZKV_STATUS_TIME_OFFSET + ZKV_STATUS_TIME_SLOT * camera;
    int i;
    dst[0] = base[ZKV_STATUS_RUNNING_OFFSET + camera];
    dst[1] = base[ZKV_STATUS_PERSON_OFFSET + camera];
    for (i = 0; i < ZKV_STATUS_TIME_SLOT; ++i)
        dst[2 + i] = slot[i];
}

static void fill_status(const unsigned char* snapshot, zkv_camera_status* out) {
    size_t length;
    out->running = snapshot[0];
    out->person = snapshot[1];
    memcpy(out->time_text, snapshot + 2, ZKV_STATUS_TIME_SLOT);
    out->time_text[ZKV_STATUS_TIME_SLOT - 1] = '\0';
    /* The timing record after the text is not part of it. */
    length = strlen(out->time_text);
    memset(out->time_text + length, 0, ZKV_STATUS_TIME_SLOT - length);
}

/* Copies camera's bytes until two copies in a row agree: ZKV_STATUS_OK, else ZKV_STATUS_BUSY
   with the last copy in out. */
static int stable_copy(const volatile unsigned char* base, int camera, unsigned char* out) {
    unsigned char copies[2][SNAPSHOT_SIZE];
    int last = 0;
    int attempt;

    copy_camera(base, camera, copies[0]);
    for (attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
        const int next = 1 - last;
        copy_camera(base, camera, copies[next]);
        if (memcmp(copies[0], copies[1], SNAPSHOT_SIZE) == 0) {
            memcpy(out, copies[next], SNAPSHOT_SIZE);
            return ZKV_STATUS_OK;
        }
        last = next;
    }
    memcpy(out, copies[last], SNAPSHOT_SIZE);
    return ZKV_STATUS_BUSY;
}

static int usable_camera(const zkv_status_block* block, int camera, const void* out) {
    return block && block->base && out && camera >= 0 && camera < ZKV_STATUS_CAMERA_COUNT;
}

int zkv_status_read_camera(const zkv_status_block* block, int camera, zkv_camera_status* out) {
    unsigned char snapshot[SNAPSHOT_SIZE];
    int result;

    if (!usable_camera(block, camera, out)) return ZKV_STATUS_BAD_ARGUMENT;
    result = stable_copy(block->base, camera, snapshot);
    fill_status(snapshot, out);
    return result;
}

static int64_t monotonic_ns(void) {
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

int zkv_status_read_timing(const zkv_status_block* block, int camera, zkv_camera_timing* out) {
    unsigned char snapshot[SNAPSHOT_SIZE];
    const unsigned char* slot = snapshot + 2;
    const unsigned char* record = slot + ZKV_STATUS_TIMING_OFFSET;
    int result;

    if (!usable_camera(block, camera, out)) return ZKV_STATUS_BAD_ARGUMENT;
    memset(out, 0, sizeof(*out));
    result = stable_copy(block->base, camera, snapshot);
    if (result != ZKV_STATUS_OK) return result;
    /* A text that runs into the record's bytes was written by a monitor without one. */
    if (!memchr(slot, '\0', ZKV_STATUS_TIMING_OFFSET) || memcmp(record, ZKV_STATUS_TIMING_MARKER, 3) != 0)
        return ZKV_STATUS_NO_TIMING;
    if (record[3] != ZKV_STATUS_TIMING_VERSION) return ZKV_STATUS_TIMING_VERSION_UNKNOWN;
    memcpy(&out->written_ns, record + 4, sizeof(out->written_ns));
    memcpy(&out->arrival_p95_us, record + 12, sizeof(out->arrival_p95_us));
    memcpy(&out->arrival_samples, record + 16, sizeof(out->arrival_samples));
    out->age_ns = monotonic_ns() - out->written_ns;
    /* Ahead of this machine's clock: written on another clock, so no age can be told. */
    if (out->age_ns < 0) out->age_ns = -1;
    return ZKV_STATUS_OK;
}

void zkv_status_close(zkv_status_block* block) {
    if (!block || !block->base) return;
    munmap((void*)(uintptr_t)block->base, ZKV_STATUS_SIZE);
    block->base = NULL;
}

const char* zkv_status_result_text(int result) {
    switch (result) {
    case ZKV_STATUS_OK:
        return "ok";
    case ZKV_STATUS_NO_BLOCK:
        return "no status block: no monitor has created it yet";
    case ZKV_STATUS_TOO_SMALL:
        return "the status block is smaller than 1028 bytes and cannot be used";
    case ZKV_STATUS_DENIED:
        return "the status block belongs to another user";
    case ZKV_STATUS_SYSTEM:
        return "the status block cannot be opened";
    case ZKV_STATUS_BAD_ARGUMENT:
        return "invalid argument (block name or camera index)";
    case ZKV_STATUS_BUSY:
        return "the camera's status kept changing while it was read";
    case ZKV_STATUS_UNTRUSTED:
        return "the status block is not trusted: another user owns it or may write it (owner or mode)";
    case ZKV_STATUS_NO_TIMING:
        return "the camera's status holds no timing record (a monitor older than this reader, or no decision "
               "yet)";
    case ZKV_STATUS_TIMING_VERSION_UNKNOWN:
        return "the camera's timing record is of a version this reader does not know";
    default:
        return "unknown result";
    }
}
