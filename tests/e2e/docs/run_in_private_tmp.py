"""Runs one documented command, given as JSON on standard input, in a mount
namespace whose /tmp is a fresh tmpfs (made by the caller), so the docs' own
paths (/tmp/qm5810, /tmp/qm-run.*) are the command's alone. The emulators it
does not start itself run on /tmp/qm5810 and /tmp/qm5610, as on a bench with
both boards. Prints the outcome as JSON: ok, what, output."""

import json
import os
import signal
import subprocess
import sys
import time

from doc_commands import BOARDS, Command

SETTLE_S = 3.0  # a program that keeps running has shown what it does by then
CONTROL_AFTER_S = 1.0
TIMEOUT_S = 120


def scratch(source_dir, build_dir):
    """A working folder that looks like the checkout (each entry a link to it,
    build/ the build under test), where what a command writes stays."""
    work = "/tmp/checkout"
    os.mkdir(work)
    for entry in os.listdir(source_dir):
        if entry not in ("build", ".git"):
            os.symlink(os.path.join(source_dir, entry), os.path.join(work, entry))
    os.symlink(build_dir, os.path.join(work, "build"))
    return work


def guard(bin_dir):
    """No documented command reaches the host's package manager or sudo."""
    folder = "/tmp/guard"
    os.mkdir(folder)
    for name in ("apt-get", "apt", "sudo", "dpkg"):
        with open(os.path.join(folder, name), "w") as f:
            f.write(f"#!/bin/sh\necho \"docs test: '{name} $*' is not run here\" >&2\nexit 1\n")
        os.chmod(os.path.join(folder, name), 0o755)
    return folder


def start(text, env, cwd):
    """The command in a shell and process group of its own; its output goes to
    a file, so what it leaves in the background cannot hold up the reading."""
    out = open(f"/tmp/output.{len(os.listdir('/tmp'))}", "w+")
    proc = subprocess.Popen(["sh", "-e", "-c", text], env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                            stderr=subprocess.STDOUT, start_new_session=True)
    proc.output = out
    return proc


def output_of(proc):
    proc.output.seek(0)
    return proc.output.read()


def kill_group(pgid, sig=signal.SIGTERM):
    try:
        os.killpg(pgid, sig)
    except ProcessLookupError:
        pass


def stop(proc):
    """Ends the process and whatever it started in its group; gives its output."""
    kill_group(proc.pid)
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        kill_group(proc.pid, signal.SIGKILL)
        proc.wait()
    return output_of(proc)


def phase(what):
    """Where the runner is, on standard error: what the test shows if it never ends."""
    print(f"{time.monotonic():.1f} {what}", file=sys.stderr, flush=True)


def main():
    request = json.load(sys.stdin)
    command = Command(**request["command"])
    source_dir, bin_dir = request["source_dir"], request["bin_dir"]
    home = "/tmp/home"
    os.mkdir(home)
    env = dict(os.environ, HOME=home, XDG_STATE_HOME=os.path.join(home, ".local/state"),
               PATH=os.pathsep.join([guard(bin_dir), bin_dir, os.environ["PATH"]]),
               QM5810_DEVICE="/tmp/qm5810", QM5610_DEVICE="/tmp/qm5610", QM_BUILD_DIR=os.path.dirname(bin_dir))
    if command.no_display:
        env.pop("DISPLAY", None)
    work = scratch(source_dir, os.path.dirname(bin_dir))

    emulators = {}
    for board in BOARDS:
        if board in command.emulators_started():
            continue
        emu = subprocess.Popen([os.path.join(bin_dir, f"{board}-emulator"), "--link", f"/tmp/{board}",
                                "--log", f"/tmp/.{board}-requests"],
                               env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
        phase(f"{board}-emulator starting")
        emu.stdout.readline()  # its path: the link is there
        emulators[board] = emu

    def send_control():
        """Each line a second after the command's first request reached the
        emulator, so a command that reads first sees the line change."""
        for board, line in command.control:
            deadline = time.monotonic() + TIMEOUT_S
            log = f"/tmp/.{board}-requests"
            while time.monotonic() < deadline and proc.poll() is None and not (os.path.exists(log) and os.path.getsize(log)):
                time.sleep(0.05)
            time.sleep(CONTROL_AFTER_S)
            emulators[board].stdin.write(line + "\n")
            emulators[board].stdin.flush()

    ok, what, output = True, "", ""
    phase("running: " + command.text.strip())
    try:
        if command.terminals:
            terminals = []
            for line in (l for l in command.text.splitlines() if l.strip() and not l.lstrip().startswith("#")):
                terminals.append((line, start(line, env, work)))
                time.sleep(1.0)
            time.sleep(SETTLE_S)
            for line, proc in terminals:
                if proc.poll() is not None:
                    ok, what = False, f"'{line}' ended with {proc.returncode}; it should keep running"
            output = "".join(f"$ {line}\n{stop(proc)}" for line, proc in terminals)
        else:
            proc = start(command.text, env, work)
            send_control()
            if command.keeps_running:
                time.sleep(SETTLE_S)
                if proc.poll() is not None:
                    ok, what = False, f"ended with {proc.returncode}; it should keep running"
                output = stop(proc)
            else:
                try:
                    proc.wait(timeout=TIMEOUT_S)
                    if proc.returncode != 0:
                        ok, what = False, f"exit status {proc.returncode}"
                except subprocess.TimeoutExpired:
                    ok, what = False, f"still running after {TIMEOUT_S} s"
                output = stop(proc)  # with what it left in the background
    finally:
        phase("stopping the emulators")
        for emu in emulators.values():
            emu.stdin.close()
            emu.terminate()
            try:
                emu.wait(timeout=5)
            except subprocess.TimeoutExpired:
                phase("an emulator did not end on SIGTERM")
                emu.kill()
                emu.wait()
    phase("done")
    json.dump({"ok": ok, "what": what, "output": output[-4000:]}, sys.stdout)
    sys.stdout.flush()


if __name__ == "__main__":
    main()
