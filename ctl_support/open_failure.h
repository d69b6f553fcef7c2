// Why a board library could not open a device, told from outside: the library
// says it only on standard error. The device is not opened again to find out,
// since opening a serial port raises its modem lines.
#pragma once

#include <string>

#include "failure.h"

namespace ctl {

// no_device (missing, or not a device we can use), permission, or busy
// (another program holds the lock our libraries take).
ErrorKind open_failure_kind(const std::string &path);

// The failure for a device that did not open (the library gave result): the
// --log header written without versions, and the failure with its kind.
[[noreturn]] void open_failed(const std::string &path, int result);

} // namespace ctl
