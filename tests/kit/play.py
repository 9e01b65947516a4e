#!/usr/bin/env python3
"""Plays an example door through the door host as a telnet caller would.

    play.py DOORHOST MODE DOORDIR DOOR

Starts DOORHOST in MODE (socket, stdio, relay) on a free port in a scratch
folder, calls it over loopback TCP and plays the door to the end, then
checks that the host got the caller back from a door that ended with exit
code 0. A door named guess is Guess the Number, played by halving the range
on each "Higher." or "Lower." (the drop file's caller, the colour codes as
ANSI, the line ends); one named quiz is the Quiz (the menu art and its hot
keys, the paged rules, a name typed with Backspace, Yes/No answers).
Every wait is bounded, so a door that hangs fails the run instead of holding
it. Exit code 0 when everything held; otherwise what did not, on stderr.
"""
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

IAC, SB, SE = 255, 250, 240
WAIT = 20  # seconds any one step may take before the run fails
ESC = "\x1b["


class Failed(Exception):
    pass


class Caller:
    """One telnet connection; Data holds what it received, telnet commands
    taken out (IAC IAC is one 255)."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        self.data = bytearray()
        self.closed = False
        self.pending = bytearray()

    def _take(self, raw):
        buf = self.pending + raw
        self.pending = bytearray()
        i = 0
        while i < len(buf):
            b = buf[i]
            if b != IAC:
                self.data.append(b)
                i += 1
                continue
            if i + 1 >= len(buf):
                break
            cmd = buf[i + 1]
            if cmd == IAC:
                self.data.append(IAC)
                i += 2
            elif cmd == SB:
                end = buf.find(bytes([IAC, SE]), i + 2)
                if end < 0:
                    break
                i = end + 2
            elif 251 <= cmd <= 254:  # WILL, WONT, DO, DONT and their option
                if i + 2 >= len(buf):
                    break
                i += 3
            else:
                i += 2
        self.pending = buf[i:]

    def wait(self, find, what):
        """Reads until find(Data) gives something other than None; that."""
        deadline = time.monotonic() + WAIT
        while True:
            found = find(self.data)
            if found is not None:
                return found
            if self.closed:
                raise Failed(f"the connection ended before {what}:\n{self.shown()}")
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failed(f"no {what} within {WAIT} s:\n{self.shown()}")
            ready, _, _ = select.select([self.sock], [], [], left)
            if ready:
                raw = self.sock.recv(4096)
                if raw:
                    self._take(raw)
                else:
                    self.closed = True

    def read_until(self, text, start=0):
        """Reads until text shows in Data at or after start; where it ends."""
        want = text.encode("latin-1")

        def find(data):
            at = data.find(want, start)
            return None if at < 0 else at + len(want)
        return self.wait(find, repr(text))

    def read_match(self, pattern, start):
        """Reads until the regular expression matches Data after start."""
        regex = re.compile(pattern.encode("latin-1"))
        return self.wait(lambda data: regex.search(data, start), pattern)

    def read_to_end(self):
        self.wait(lambda data: True if self.closed else None, "hang-up by the host")

    def send(self, text):
        self.sock.sendall(text.encode("latin-1"))

    def shown(self):
        return self.data.decode("latin-1")[-1500:]


def start_host(doorhost, mode, doordir, door, work):
    log = open(os.path.join(work, "host.log"), "w+b")
    host = subprocess.Popen(
        [doorhost, "-m", mode, "-n", os.path.join(work, "nodes"), "0", doordir, door],
        stdin=subprocess.DEVNULL, stdout=log, stderr=log, cwd=work)
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        log.seek(0)
        first = log.readline()
        if first.endswith(b"\n"):
            return host, log, int(first)
        if host.poll() is not None:
            break
        time.sleep(0.05)
    host.kill()
    log.seek(0)
    raise Failed("the door host gave no port:\n" + log.read().decode("latin-1"))


def play(caller):
    """Plays to the win; the number and the guesses it took."""
    # The drop file's caller, node and minutes, through the colour codes.
    caller.read_until(ESC + "0;37;40mWelcome, " + ESC + "1;37;40mCaller 1" + ESC +
                      "0;37;40m (node 1). You have 60 minutes.\n\r")
    low, high, tries = 1, 100, 0
    at = caller.read_until(ESC + "1;36;40mTry 1: " + ESC + "1;37;40m")
    while True:
        guess = (low + high) // 2
        tries += 1
        caller.send(f"{guess}\r")
        # The echo, the LF after the caller's CR, then the door's answer.
        at = caller.read_until(f"{guess}\r\n", at)
        reply = caller.read_match(r"\x1b\[1;3[23];40m(Higher\.|Lower\.|You got it in .*?)\n\r", at)
        word = reply.group(1).decode("latin-1")
        at = reply.end()
        if word == "Higher.":
            low = guess + 1
        elif word == "Lower.":
            high = guess - 1
        else:
            expected = f"You got it in {tries} tr{'y!' if tries == 1 else 'ies!'}"
            if word != expected:
                raise Failed(f"said {word!r} after {tries} guesses")
            return guess, tries
        if low > high or tries >= 7:
            raise Failed(f"no number is left after {tries} guesses:\n{caller.shown()}")
        at = caller.read_until(f"Try {tries + 1}: ", at)


def play_quiz(caller):
    """Reads the rules, plays one round and quits; the name and the score."""
    at = caller.read_until("QUIZ MENU")
    caller.send("r")
    at = caller.read_until("(Y/n/=)", at)
    caller.send("y")
    at = caller.read_until("That is all.", at)
    at = caller.read_until("Press any key...", at)
    caller.send("x")
    at = caller.read_until("QUIZ MENU", at)
    caller.send("p")
    at = caller.read_until("Your name: " + ESC + "1;37;40m", at)
    # Backspace erases on the caller's screen; a refused digit is not echoed.
    caller.send("Axx\b\b7nn Lee\r")
    at = caller.read_until("Axx\b \b\b \bnn Lee\n\r", at)
    for key, said in (("y", "Yes"), ("\r", "Yes"), ("n", "No")):
        at = caller.read_until("[Y/n] ", at)
        caller.send(key)
        at = caller.read_until(said + "\n\r", at)
    at = caller.read_until(ESC + "1;37;40mAnn Lee" + ESC + "0;37;40m, you scored " + ESC +
                           "1;33;40m3" + ESC + "0;37;40m of " + ESC + "1;33;40m3", at)
    at = caller.read_until("Press any key...", at)
    caller.send("x")
    at = caller.read_until("QUIZ MENU", at)
    caller.send("q")
    caller.read_until("Back to the BBS.", at)
    return "Ann Lee", 3


def stop(host):
    host.send_signal(signal.SIGTERM)
    try:
        host.wait(WAIT)
    except subprocess.TimeoutExpired:
        host.kill()
        host.wait()


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    doorhost, mode, doordir, door = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="kitplay.") as work:
        host, log, port = start_host(doorhost, mode, doordir, door, work)
        try:
            caller = Caller(port)
            quiz = os.path.basename(door).startswith("quiz")
            if quiz:
                name, score = play_quiz(caller)
            else:
                number, tries = play(caller)
                caller.read_until("Press any key to return to the BBS...")
                caller.send("x")
            caller.read_to_end()
            if "Back at the BBS: the door ended with exit code 0." not in caller.shown():
                raise Failed("the door did not end with exit code 0:\n" + caller.shown())
        finally:
            stop(host)
            log.close()
        if quiz:
            print(f"  {mode}: quiz played as {name}, {score} of 3, exit code 0")
        else:
            print(f"  {mode}: guessed {number} in {tries}, exit code 0")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failed as failure:
        print(f"play.py {' '.join(sys.argv[2:3])}: {failure}", file=sys.stderr)
        sys.exit(1)
