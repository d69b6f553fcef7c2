/* The state of a board library's link, as its optional LINK_STATE operation
   reports it. The maker's libraries lack the operation: a program looks it up
   with dlsym and does without it. The record carries its size and layout
   version, set by the caller (qm_link_state_prepare), so that a library fills
   only a record it knows and never writes past the caller's. */
#pragma once

#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum qm_link {
    QM_LINK_CLOSED = 0, /* never opened, or closed */
    QM_LINK_CONNECTED = 1,
    QM_LINK_GONE = 2,         /* the device went away */
    QM_LINK_NOT_ANSWERING = 3 /* back but not answering, a silent board, or no
                                 board of this kind on the device */
} qm_link;

/* The layout below. A library refuses any other. */
#define QM_LINK_STATE_VERSION 3

/* What the operation gives. */
enum {
    QM_LINK_STATE_FILLED = 0,
    QM_LINK_STATE_NO_RECORD = -1,     /* out is NULL */
    QM_LINK_STATE_UNKNOWN_LAYOUT = -2 /* a version, or a size, that this library
                                         does not fill: nothing is written */
};

typedef struct qm_link_state {
    uint32_t size;            /* the caller's sizeof its record; on return, what was filled */
    uint32_t version;         /* the caller's QM_LINK_STATE_VERSION */
    int32_t state;            /* a qm_link value */
    int64_t since;            /* CLOCK_REALTIME seconds of the last change of state */
    uint32_t failed;          /* operations that failed since the board was last there;
                                 after it is back, kept until it goes again */
    uint32_t changes;         /* state changes since the port was opened: a new value
                                 is a new event */
    int64_t away_ms;          /* connected after an absence: how long it lasted; else 0 */
    char path[256];           /* the device path, NUL-terminated */
    uint32_t repeated;        /* requests sent once more since the port was opened,
                                 their first answer lost or damaged */
    uint32_t answer_ms;       /* the answer allowance set (QM5810_ANSWER_MS or the
                                 program's own setting), added to every answer's wait */
    uint32_t latency_ms;      /* the adapter's latency timer as the kernel gives it,
                                 also added; 0 where the device has none */
    char refused[256];        /* not answering because the device that is back is
                                 not the one that left: what differs,
                                 NUL-terminated ("another board (firmware \"B\",
                                 was \"A\")"); else empty */
    uint32_t switches_failed; /* of failed, the switches: operations that change
                                 the board (a level set, a default stored), not
                                 reads; what a window says did not reach it */
} qm_link_state;

/* A record ready to be handed to the operation. */
static inline void qm_link_state_prepare(qm_link_state *record)
{
    memset(record, 0, sizeof *record);
    record->size = (uint32_t)sizeof *record;
    record->version = QM_LINK_STATE_VERSION;
}

#ifdef __cplusplus
}
#endif
