"""Running qm5810ctl and qm5610ctl as a test script would: arguments and
environment in, exit code and output out."""

import json
import os
import pathlib
import resource
import subprocess
import time

from qmtest.consoles import machine_ports_hidden
from qmtest.paths import built

# No run of these tools may take this long; a hang fails the test instead of stalling it.
RUN_TIMEOUT = 30


def _env(extra):
    env = dict(os.environ)
    # The tools take their device from here when no --device is given; a test says which.
    env.pop("QM5810_DEVICE", None)
    env.pop("QM5610_DEVICE", None)
    env.update(extra or {})
    return env


def run(program, *args, env=None, timeout=RUN_TIMEOUT, wrapper=(), input=None, before_exec=None):
    """wrapper: a command that runs the tool, given it as its last arguments; input: its standard input;
    before_exec: run in the child before the tool is.
    A devices --probe never reaches the machine's own serial devices: they are hidden from it, or the
    test is skipped where they cannot be."""
    if "--probe" in args and "devices" in args:
        wrapper = [*machine_ports_hidden(), *wrapper]
    return subprocess.run([*wrapper, built(program), *args], env=_env(env), capture_output=True, text=True,
                          timeout=timeout, input=input, preexec_fn=before_exec)


def start(program, *args, env=None, stdout=subprocess.PIPE, stderr=subprocess.PIPE, before=None, **popen):
    """Starts a tool; before() runs in the child just before the tool does."""
    def prepare():
        # A tool ended by SIGQUIT (or one that failed to catch it) leaves no core behind.
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        if before:
            before()

    return subprocess.Popen([built(program), *args], env=_env(env), stdout=stdout, stderr=stderr, text=True,
                            preexec_fn=prepare, **popen)


def reap(proc):
    """Ends a started tool if it still runs, and closes its pipes."""
    if proc.poll() is None:
        proc.kill()
    proc.communicate()


def json_lines(text):
    return [json.loads(line) for line in text.splitlines() if line.strip()]


def wait_until(predicate, timeout=10.0, what="the condition"):
    end = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


# The JSON Schema files of the source tree, read as docs/json.md tells a script
# to: their references are relative, resolved beside the file.
def _validator(name):
    import jsonschema  # Debian's python3-jsonschema (scripts/deps.sh test)

    path = pathlib.Path(os.environ["QM_SOURCE_DIR"], "schema", name)
    schema = json.loads(path.read_text())
    resolver = jsonschema.RefResolver(path.as_uri(), schema)
    return jsonschema.Draft202012Validator(schema, resolver=resolver)


def valid_results(text):
    """The JSON lines of a tool's standard output, each checked against the result schema."""
    validator = _validator("result.schema.json")
    lines = json_lines(text)
    for line in lines:
        validator.validate(line)
    return lines


def valid_record(path):
    """The lines of a --log record, each checked against the record schema."""
    validator = _validator("record.schema.json")
    with open(path) as f:
        lines = json_lines(f.read())
    for line in lines:
        validator.validate(line)
    return lines
