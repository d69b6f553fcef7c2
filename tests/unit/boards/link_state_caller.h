/* The C caller of link_state_caller.c. */
#pragma once

#include "qm_link_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Prepares record and hands it to operation; gives what operation gave. */
int ask_from_c(int (*operation)(qm_link_state *), qm_link_state *record);

#ifdef __cplusplus
}
#endif
