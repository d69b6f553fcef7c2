// The options that both tools take.
#include "shared_options.h"

#include <array>
#include <string>

#include "step.h"

namespace ctl {

// Keeps one fixed table of option descriptions and hands it out as a read-only view. The help for
// --json is built at start-up because it contains the schema's name, and the table then stores a
// bare pointer into that string. The string must therefore stay defined above the table, since
// objects in one source file are initialized from top to bottom.
static const std::string kJsonHelp = "results as JSON, schema " + std::string(kSchema) +
                                     " (one object; one per\n"
                                     "line for a stream and for each step of a batch); an error too";

// The flag after the name is true in just those entries that also name a value, such as FILE or
// MS. The fourth field holds the command for options that belong to one, and is empty for the
// rest.
static const std::array kShared{
    OptionSpec{"json", false, 0, "", "", kJsonHelp.c_str()},
    OptionSpec{"log", true, 0, "", "FILE",
               "append the test record to FILE: a header, a JSON line per board\n"
               "operation and per batch step, and the exit code last (a\n"
               "regular file)"},
    OptionSpec{"log-level", true, 0, "", "LEVEL",
               "--log: 'all' records every board operation; 'summary' only\n"
               "the failed and missed ones, with a progress line a minute\n"
               "(default all; for blink, summary)"},
    OptionSpec{"unit", true, 0, "", "TEXT", "--log: the unit under test, its serial number (else QM_UNIT)"},
    OptionSpec{"station", true, 0, "", "TEXT", "--log: the test station (else QM_STATION)"},
    OptionSpec{"operator", true, 0, "", "TEXT", "--log: who runs the test (else QM_OPERATOR)"},
    OptionSpec{"test-id", true, 0, "", "ID",
               "--log: the test this run is part of (else QM_TEST_ID, else a\n"
               "fresh one, given in the --json result as test_id)"},
    OptionSpec{"answer-ms", true, 0, "", "MS",
               "added to every answer's wait, 0 to 5000, for a slow or remote\n"
               "line (else QM5810_ANSWER_MS / QM5610_ANSWER_MS)"},
    OptionSpec{"period", true, 0, "blink", "MS", "blink: time between two switches of an output"},
    OptionSpec{"cycles", true, 0, "blink", "N", "blink: N cycles, each one switch there and one back"},
    OptionSpec{"duration", true, 0, "blink", "S", "blink: run for S seconds"},
    OptionSpec{"timeout", true, 0, "wait", "S", "wait: give up after S seconds"},
    OptionSpec{"keep-going", false, 0, "batch", "", "batch: run every step, even after one failed"},
    OptionSpec{"udev-rule", false, 0, "devices", "", "devices: print a udev rule for the USB adapters found"},
};

// The view points into a static array, so callers need no copy; a static initializer in another
// source file could run before the array is filled.
std::span<const OptionSpec> shared_options() { return kShared; }

} // namespace ctl
