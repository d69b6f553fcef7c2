// Why a board library could not open a device, told from outside: the library
// says it only on standard error. The device is not opened again to find out,
// since opening a serial port raises its modem lines.
#pragma once

#include <string>
#include <string_view>

#include "failure.h"

namespace ctl {

// What the node showed when it was looked at, one step after the other (an
// errno of 0: the step succeeded; a later step is not taken after a failed one).
struct NodeSeen {
    int stat_errno = 0;
    bool char_device = false;
    int access_errno = 0; // access() for reading and writing
    bool locked = false;  // the kernel's lock table lists a lock on the node
};

// no_device (missing, gone meanwhile, or not a device we can use), permission
// (EACCES or EPERM only), or busy (another program holds the lock our
// libraries take). qmboard follows the same rule, and both are checked against
// tests/cases/open_failure.txt.
ErrorKind open_failure_kind(const NodeSeen &seen);
NodeSeen look_at_node(const std::string &path);
ErrorKind open_failure_kind(const std::string &path);

// "cannot open PATH (the library gave RESULT)", and why for permission and busy.
std::string open_failure_message(std::string_view path, std::string_view result, ErrorKind kind);

// The failure for a device that did not open (the library gave result): the
// --log header written without versions, and the failure with its kind.
[[noreturn]] void open_failed(const std::string &path, int result);

} // namespace ctl
