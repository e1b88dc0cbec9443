/* Prints each camera's state once; an optional argument names another block. */
#include "zkv_status.h"
#include <stdio.h>

/* Exits with 2 when the block cannot be opened and 0 otherwise. */
int main(int argc, char** argv) {
    zkv_status_block block = {0};
    zkv_camera_status cam;
    /* Without an argument NULL is passed in place of a block name. */
    int i, rc = zkv_status_open(&block, argc > 1 ? argv[1] : NULL);
    if (rc != ZKV_STATUS_OK) {
        fprintf(stderr, "%s\n", zkv_status_result_text(rc));
        return 2;
    }
    /* A camera whose read fails is skipped without a message; index 0 prints as camera 1. */
    for (i = 0; i < ZKV_STATUS_CAMERA_COUNT; ++i)
        if (zkv_status_read_camera(&block, i, &cam) == ZKV_STATUS_OK)
            printf("camera %d running %d person %d at %s\n", i + 1, cam.running, cam.person, cam.time_text);
    zkv_status_close(&block);
    return 0;
}
