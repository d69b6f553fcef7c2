/* The state of a board library's link, as its optional LINK_STATE operation
   reports it. The maker's libraries lack the operation: a program looks it up
   with dlsym and does without it. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qm_link_state {
    int state;        /* 0 closed (never opened or closed), 1 connected,
                         2 gone, 3 back but not answering */
    int64_t since;    /* CLOCK_REALTIME seconds of the last change of state */
    uint32_t failed;  /* operations that failed since the board was last there;
                         after it is back, kept until it goes again */
    uint32_t changes; /* state changes since the port was opened: a new value
                         is a new event */
    int64_t away_ms;  /* connected after an absence: how long it lasted; else 0 */
    char path[256];   /* the device path, NUL-terminated */
} qm_link_state;

#ifdef __cplusplus
}
#endif
