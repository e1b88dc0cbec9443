/*
 * zkv_status.h - the status block ZKVMonitor publishes for the machine's control program.
 *
 * The monitor keeps, per camera, a person flag, the time text of its last decision and a
 * detection-running flag in the POSIX shared memory object "/ZKVMonitorShareMemory"
 * (1028 bytes, mode 0600: only the user running the monitor can open it). The monitor
 * never removes the object, so after it ended a reader still sees the last values.
 * The environment variable ZKV_STATUS_NAME (a name without the leading slash) replaces the
 * name for the monitor, this reader and zkv-status alike, so that tests and side-by-side
 * installations each have a block of their own.
 *
 * C99, no dependencies but the C library. A host program compiles zkv_status.c with its
 * own sources, or links the static library zkv_status.
 */
#ifndef ZKV_STATUS_H
#define ZKV_STATUS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Layout. Camera indices are 0-3 here; the monitor shows them to users as 1-4. */
#define ZKV_STATUS_BASENAME "ZKVMonitorShareMemory"
#define ZKV_STATUS_NAME "/" ZKV_STATUS_BASENAME
#define ZKV_STATUS_NAME_VARIABLE "ZKV_STATUS_NAME"
#define ZKV_STATUS_NAME_MAX 255 /* longest name with its slash, without the terminator */
#define ZKV_STATUS_SIZE 1028
#define ZKV_STATUS_CAMERA_COUNT 4
#define ZKV_STATUS_PERSON_OFFSET 0     /* byte i: 1 = person in the last pass */
#define ZKV_STATUS_TIME_OFFSET 4       /* slot i starts at 4 + 255 * i */
#define ZKV_STATUS_TIME_SLOT 255       /* at most 254 characters and a terminator */
#define ZKV_STATUS_RUNNING_OFFSET 1024 /* byte 1024 + i: 1 while detection runs */

/*
 * The timing record, in the tail of each camera's time slot, which the time text never
 * reaches (ZKV_STATUS_TIME_TEXT_MAX); a monitor older than the record leaves these bytes 0.
 * 20 bytes at 4 + 255 * i + ZKV_STATUS_TIMING_OFFSET, numbers in the machine's own byte
 * order (the block never leaves the machine), not aligned:
 *   +0  4 bytes  'Z' 'K' 'T' and the version, ZKV_STATUS_TIMING_VERSION
 *   +4  int64    CLOCK_MONOTONIC nanoseconds of the write of this camera's answer
 *   +12 uint32   p95 of "frame arrival to block write" over the last 60 s, in microseconds;
 *                ZKV_STATUS_TIMING_NO_SAMPLES when there was no frame with a known arrival
 *   +16 uint32   how many frames that p95 is taken over
 * The monitor writes it with every answer, right after the time text.
 */
#define ZKV_STATUS_TIME_TEXT_MAX 223 /* characters of the time text the monitor writes */
#define ZKV_STATUS_TIMING_OFFSET 224 /* within a camera's time slot */
#define ZKV_STATUS_TIMING_SIZE 20
#define ZKV_STATUS_TIMING_MARKER "ZKT"
#define ZKV_STATUS_TIMING_VERSION 1
#define ZKV_STATUS_TIMING_NO_SAMPLES 0xffffffffu

/*
 * Write orders, the only coordination between the monitor and a reader:
 * a pass with a person sets the person flag, then the time text; a pass without one
 * writes the time text, then clears the flag; a camera whose detection ends clears
 * its running flag, then its person flag.
 */

enum zkv_status_result {
    ZKV_STATUS_OK = 0,
    ZKV_STATUS_NO_BLOCK,  /* no monitor has created the block yet */
    ZKV_STATUS_TOO_SMALL, /* a block of that name exists but is smaller than ZKV_STATUS_SIZE */
    ZKV_STATUS_DENIED,    /* the block belongs to another user */
    ZKV_STATUS_SYSTEM,    /* another system error; see sys_error */
    ZKV_STATUS_BAD_ARGUMENT,
    ZKV_STATUS_BUSY,                  /* the camera's bytes kept changing while being copied; try again */
    ZKV_STATUS_UNTRUSTED,             /* another user owns the block, or its mode lets group or others write
                                         it: its values cannot be trusted (the monitor refuses it too) */
    ZKV_STATUS_NO_TIMING,             /* the camera's slot holds no timing record: an older monitor, or
                                         none has decided on this camera since the block was made */
    ZKV_STATUS_TIMING_VERSION_UNKNOWN /* a timing record of a version this reader does not know */
};

/* An open block. Zero-initialise before zkv_status_open. */
typedef struct zkv_status_block {
    const volatile unsigned char* base; /* read-only mapping, NULL while closed */
    int sys_error;                      /* errno of the last failed open, else 0 */
} zkv_status_block;

/* One camera as copied from the block. */
typedef struct zkv_camera_status {
    unsigned char running;                /* byte 1024 + i as stored: 1 running, 0 not */
    unsigned char person;                 /* byte i as stored: 1 person, 0 none */
    char time_text[ZKV_STATUS_TIME_SLOT]; /* always NUL-terminated, 0 after the text */
} zkv_camera_status;

/* One camera's timing record as copied from the block. */
typedef struct zkv_camera_timing {
    int64_t written_ns;      /* CLOCK_MONOTONIC at the monitor's last write of the camera's answer */
    int64_t age_ns;          /* CLOCK_MONOTONIC at this read minus written_ns; -1 when written_ns
                                lies ahead of this clock (another machine's or boot's: no age) */
    uint32_t arrival_p95_us; /* ZKV_STATUS_TIMING_NO_SAMPLES: no frame with a known arrival */
    uint32_t arrival_samples;
} zkv_camera_timing;

/*
 * Writes the block's name into out (size bytes): "/" and $ZKV_STATUS_NAME when that is set
 * and not empty, else ZKV_STATUS_NAME. ZKV_STATUS_BAD_ARGUMENT, and out empty, when the
 * variable holds a slash or the name does not fit.
 */
int zkv_status_default_name(char* out, size_t size);

/* Opens the block read-only. name NULL means zkv_status_default_name. */
int zkv_status_open(zkv_status_block* block, const char* name);

/*
 * Copies camera (0-3). The monitor takes no lock, so the bytes are copied until two
 * copies in a row agree, a bounded number of times; ZKV_STATUS_BUSY when they never did
 * (out then holds the last copy). A time text the monitor left unterminated is cut to
 * ZKV_STATUS_TIME_SLOT - 1 characters.
 */
int zkv_status_read_camera(const zkv_status_block* block, int camera, zkv_camera_status* out);

/*
 * Copies camera's (0-3) timing record, as zkv_status_read_camera copies its bytes.
 * ZKV_STATUS_NO_TIMING when the slot holds none (its text reaches into the record, or the
 * marker is missing), ZKV_STATUS_TIMING_VERSION_UNKNOWN for another version; out is then
 * zeroed. The age is only meaningful on the monitor's machine, as long as it has not restarted
 * (a restart also removes the block).
 */
int zkv_status_read_timing(const zkv_status_block* block, int camera, zkv_camera_timing* out);

/* Unmaps the block; safe to call on a closed or failed block. */
void zkv_status_close(zkv_status_block* block);

/* A short English text for a result code. */
const char* zkv_status_result_text(int result);

#ifdef __cplusplus
}
#endif

#endif /* ZKV_STATUS_H */
