/* A C caller of the link-state operation, as a program in C writes one: the
   header is C, and its record is prepared the way the header says. */
#include "link_state_caller.h"

int ask_from_c(int (*operation)(qm_link_state *), qm_link_state *record)
{
    qm_link_state_prepare(record);
    return operation(record);
}
