#!/usr/bin/env python3
"""Flood and soak run: thousands of concurrent FTP clients on loopback
against a fresh engine for a bounded time, judged from the client side and
from the engine's memory, descriptors and sanitizer reports.

    python3 bench/soak.py [--clients 2000] [--seconds 600] [--build build-asan]
                          [--engine PATH] [--engine-cpus 2,3] [--client-cpus 4]

Every client runs sessions one after another from a source address of its
own block of 127.0.0.0/8 (so per-address limits stay meaningful): good
logins, wrong passwords (up to the engine's limit of failed logins),
unknown users, listings, downloads (passive and active, some restarted
with REST), uploads checked with SIZE and read back, renames, directory
commands, ABOR during downloads and uploads, data connections cut with a
reset, sessions dropped in the middle of a transfer, idle sessions, and
sessions that wait for the login or idle time-out. Two small overload
roles run beside them unless --no-overload is given: a "hammer" address
that connects as fast as it can until the anti-hammer block refuses it,
and a "crowd" address that opens more connections than the per-address
limit allows and expects "421" for the surplus.

Reported at the end:
  - errors: client-side protocol violations (a reply that is not a proper
    three-digit code, a reply or close overdue beyond --reply-timeout, a
    connection closed where a reply was due, a reply sequence the protocol
    does not allow, data that differ from the file, a transfer cut by the
    client but reported complete);
  - refusals without an evident cause (a proper 4xx/5xx reply to an
    operation that should have worked), with examples;
  - the count of replies by code and the outcome of every operation;
  - the engine's resident memory, open descriptors and threads, sampled
    every --sample-seconds, the slope of the memory after --warmup, and
    the same figures once the clients have gone;
  - sanitizer reports (log_path files and the engine's own output) and the
    engine's exit status after SIGTERM.
The exit status is 0 when there were no errors, no sanitizer report and a
clean engine stop.
"""

import argparse
import asyncio
import collections
import os
import random
import re
import resource
import shutil
import socket
import struct
import sys
import tempfile
import time
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

import zora_engine  # noqa: E402

USER, PASSWORD = "soak", "soak-pw"
IDLER = "idler"  # an account with a short idle time-out
IDLE_TIMEOUT = 10
LOGIN_TIMEOUT = 20
MAX_LOGIN_FAILED = 3
PER_ADDRESS_LIMIT = 40
CLIENTS_PER_ADDRESS = 4
HAMMER_LIMIT = 400  # connections within HAMMER_WINDOW seconds that block an address
HAMMER_WINDOW = 10
HAMMER_BLOCK = 5
PASSIVE_PORTS = (10000, 29999)  # below the kernel's ephemeral range

SMALL_FILES = 100
BIG_MIB = 64  # big enough that a cut transfer can never have been sent whole
IP_BIND_ADDRESS_NO_PORT = getattr(socket, "IP_BIND_ADDRESS_NO_PORT", 24)
REPLY_LINE = re.compile(rb"^(\d{3})([ -])")
PASV_REPLY = re.compile(rb"\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)")


# --- Results -------------------------------------------------------------------


class Violation(Exception):
    """A protocol violation seen by a client: counted as an error."""

    def __init__(self, kind, detail=""):
        super().__init__(f"{kind}: {detail}")
        self.kind = kind
        self.detail = detail


class Closed(Exception):
    """The engine closed (or reset) the connection."""


class Refused(Exception):
    """A proper 4xx/5xx reply ended the operation."""

    def __init__(self, code, text):
        super().__init__(f"{code} {text}")
        self.code = code
        self.text = text


class Results:
    EXAMPLES = 5

    def __init__(self):
        self.replies = collections.Counter()
        self.outcomes = collections.Counter()  # (operation, outcome)
        self.errors = collections.Counter()
        self.error_examples = collections.defaultdict(list)
        self.refusals = collections.Counter()  # (operation, code)
        self.refusal_examples = collections.defaultdict(list)
        self.sessions = 0
        self.slowest_reply = 0.0
        self.loop_lags = []
        self.open_at_rest = collections.Counter()
        self.slow_replies = collections.Counter()  # command -> replies that took more than 5 s

    def error(self, operation, violation):
        key = f"{operation}: {violation.kind}"
        self.errors[key] += 1
        if len(self.error_examples[key]) < self.EXAMPLES:
            self.error_examples[key].append(violation.detail)
        self.outcomes[(operation, "error")] += 1

    def refusal(self, operation, refused):
        key = (operation, refused.code)
        self.refusals[key] += 1
        if len(self.refusal_examples[key]) < self.EXAMPLES:
            self.refusal_examples[key].append(refused.text)
        self.outcomes[(operation, "refused")] += 1

    def ok(self, operation, outcome="ok"):
        self.outcomes[(operation, outcome)] += 1


# --- Sockets ---------------------------------------------------------------------


def reset_close(sock):
    """Closes with a reset, as a client that crashes or is killed would."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


async def connect_from(source, address, timeout):
    """A connected non-blocking socket from |source| (port chosen at connect
    time, so that thousands of sockets share few source addresses)."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        sock.setblocking(False)
        sock.setsockopt(socket.SOL_IP, IP_BIND_ADDRESS_NO_PORT, 1)
        sock.bind((source, 0))
        await asyncio.wait_for(asyncio.get_running_loop().sock_connect(sock, address), timeout)
        return sock
    except BaseException:
        sock.close()
        raise


class Control:
    """One control connection: replies read and checked, commands sent."""

    def __init__(self, client, sock):
        self.client = client
        self.sock = sock
        self.buffer = bytearray()
        self.loop = asyncio.get_running_loop()

    @property
    def timeout(self):
        return self.client.options.reply_timeout

    async def _read_more(self, deadline, what):
        left = deadline - time.monotonic()
        if left <= 0:
            raise Violation("no reply in time", what)
        try:
            data = await asyncio.wait_for(self.loop.sock_recv(self.sock, 4096), left)
        except asyncio.TimeoutError:
            raise Violation("no reply in time", what) from None
        except (ConnectionResetError, BrokenPipeError):
            raise Closed("reset") from None
        if not data:
            raise Closed("closed")
        self.buffer += data
        if len(self.buffer) > 65536:
            raise Violation("reply line too long", bytes(self.buffer[:80]))

    async def _line(self, deadline, what):
        while True:
            end = self.buffer.find(b"\n")
            if end >= 0:
                line = bytes(self.buffer[: end + 1])
                del self.buffer[: end + 1]
                if not line.endswith(b"\r\n"):
                    raise Violation("reply line without CR LF", line[:80])
                return line[:-2]
            await self._read_more(deadline, what)

    async def reply(self, what):
        """(code, text of the last line) of the next reply."""
        started = time.monotonic()
        deadline = started + self.timeout
        first = await self._line(deadline, what)
        match = REPLY_LINE.match(first)
        if not match:
            raise Violation("malformed reply", f"{what}: {first[:80]!r}")
        code = match.group(1)
        last = first
        if match.group(2) == b"-":
            while not (last.startswith(code) and last[3:4] == b" "):
                last = await self._line(deadline, what)
        results = self.client.results
        waited = time.monotonic() - started
        results.slowest_reply = max(results.slowest_reply, waited)
        if waited > 5:
            results.slow_replies[what.split(" ")[0]] += 1
        code = int(code)
        results.replies[code] += 1
        return code, last.decode(errors="replace")

    async def send(self, line):
        try:
            await asyncio.wait_for(self.loop.sock_sendall(self.sock, line.encode() + b"\r\n"), self.timeout)
        except asyncio.TimeoutError:
            raise Violation("command not taken in time", line) from None
        except (ConnectionResetError, BrokenPipeError):
            raise Closed("reset") from None

    def send_urgent(self, line):
        """|line| as urgent data, the way clients send ABOR."""
        try:
            self.sock.send(line.encode() + b"\r\n", socket.MSG_OOB)
        except (ConnectionResetError, BrokenPipeError):
            raise Closed("reset") from None

    async def command(self, line, expected):
        """Sends |line|; returns the code when it is one of |expected|.
        4xx/5xx otherwise raise Refused, other codes are violations."""
        await self.send(line)
        return await self.expect(line, expected)

    async def expect(self, what, expected):
        try:
            code, text = await self.reply(what)
        except Closed:
            raise Violation("closed where a reply was due", what) from None
        if code in expected:
            return code
        if code >= 400:
            raise Refused(code, f"{what.split(' ')[0]}: {code} {text}")
        raise Violation("unexpected reply", f"{what}: {code} {text}")

    async def expect_close(self, what, timeout=None):
        """Waits until the engine closes the connection; bytes before the
        close are a violation."""
        deadline = time.monotonic() + (timeout or self.timeout)
        try:
            while True:
                await self._read_more(deadline, what)
                if self.buffer:
                    raise Violation("bytes where a close was due", f"{what}: {bytes(self.buffer[:80])!r}")
        except Closed:
            return
        except Violation as violation:
            if violation.kind == "no reply in time":
                raise Violation("connection not closed in time", what) from None
            raise

    def close(self, reset=False):
        if reset:
            reset_close(self.sock)
        else:
            self.sock.close()


# --- Data connections ------------------------------------------------------------------


class DataChannel:
    """A data connection, passive (connected after 227) or active (accepted
    after the preliminary reply)."""

    def __init__(self, sock=None, listener=None):
        self.sock = sock
        self.listener = listener

    @classmethod
    async def open(cls, control, active):
        client = control.client
        if active:
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setblocking(False)
            listener.bind((client.source, 0))
            listener.listen(1)
            port = listener.getsockname()[1]
            argument = client.source.replace(".", ",") + f",{port >> 8},{port & 255}"
            try:
                await control.command(f"PORT {argument}", {200})
            except BaseException:
                listener.close()
                raise
            return cls(listener=listener)
        await control.send("PASV")
        code, text = await control.reply("PASV")
        if code != 227:
            if code >= 400:
                raise Refused(code, f"PASV: {code} {text}")
            raise Violation("unexpected reply", f"PASV: {code} {text}")
        match = PASV_REPLY.search(text.encode())
        if not match:
            raise Violation("malformed 227 reply", text)
        numbers = [int(n) for n in match.groups()]
        address = (".".join(map(str, numbers[:4])), numbers[4] * 256 + numbers[5])
        try:
            sock = await connect_from(client.source, address, control.timeout)
        except asyncio.TimeoutError:
            raise Violation("passive connect not accepted in time", str(address)) from None
        except OSError as failure:
            raise Violation("passive connect failed", f"{address}: {failure}") from None
        return cls(sock=sock)

    async def ready(self, timeout):
        """The connected socket; accepts the engine's connection when active."""
        if self.sock is None:
            try:
                self.sock, _ = await asyncio.wait_for(asyncio.get_running_loop().sock_accept(self.listener), timeout)
            except asyncio.TimeoutError:
                raise Violation("active data connection not made in time") from None
            finally:
                self.listener.close()
                self.listener = None
            self.sock.setblocking(False)
        return self.sock

    async def receive(self, buffer, timeout, limit=None):
        """(bytes, crc32) read until the engine closes or |limit| bytes."""
        loop = asyncio.get_running_loop()
        total, crc = 0, 0
        view = memoryview(buffer)
        while limit is None or total < limit:
            try:
                count = await asyncio.wait_for(loop.sock_recv_into(self.sock, buffer), timeout)
            except asyncio.TimeoutError:
                raise Violation("data stalled", f"after {total} bytes") from None
            except ConnectionResetError:
                raise Violation("data connection reset by the engine", f"after {total} bytes") from None
            if count == 0:
                break
            crc = zlib.crc32(view[:count], crc)
            total += count
        return total, crc

    async def send(self, data, timeout):
        try:
            await asyncio.wait_for(asyncio.get_running_loop().sock_sendall(self.sock, data), timeout)
        except asyncio.TimeoutError:
            raise Violation("upload data not taken in time") from None
        except (ConnectionResetError, BrokenPipeError):
            raise Violation("data connection reset by the engine during an upload") from None

    def close(self, reset=False):
        for sock in (self.sock, self.listener):
            if sock is not None:
                reset_close(sock) if reset else sock.close()
        self.sock = self.listener = None


# --- The tree served -------------------------------------------------------------


class Tree:
    """The files the clients download, with their lengths and checksums,
    and a block of bytes that uploads are cut from."""

    def __init__(self, ftp):
        rng = random.Random(7)
        self.files = {}
        self.upload_block = rng.randbytes(1 << 20)
        self._write(ftp, "small.bin", rng.randbytes(4096))
        self._write(ftp, "medium.bin", rng.randbytes(256 * 1024))
        for i in range(SMALL_FILES):
            self._write(ftp, f"files/f{i:03d}.bin", rng.randbytes(rng.randint(0, 32768)))
        with open(ftp / "big.bin", "wb") as f:
            block = rng.randbytes(1 << 20)
            for _ in range(BIG_MIB):
                f.write(block)
        self.files["big.bin"] = (BIG_MIB << 20, None)
        (ftp / "up").mkdir(exist_ok=True)
        self.medium = (ftp / "medium.bin").read_bytes()

    def _write(self, ftp, name, data):
        path = ftp / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        self.files[name] = (len(data), zlib.crc32(data))


# --- Clients -------------------------------------------------------------------------


class Client:
    """One simulated user: sessions back to back until the deadline."""

    def __init__(self, number, source, options, results, tree, port, deadline):
        self.number = number
        self.source = source
        self.options = options
        self.results = results
        self.tree = tree
        self.port = port
        self.deadline = deadline
        self.rng = random.Random(number)
        self.buffer = bytearray(65536)
        self.sequence = 0

    def time_left(self):
        return self.deadline - time.monotonic()

    def next_name(self, prefix):
        self.sequence += 1
        return f"{prefix}-c{self.number}-{self.sequence}"

    async def run(self):
        await asyncio.sleep(self.rng.uniform(0, self.options.ramp))
        while self.time_left() > 0:
            self.results.sessions += 1
            await self.operation("session", self.session())
            await asyncio.sleep(self.rng.uniform(0, self.options.think))

    async def operation(self, name, work):
        """Runs |work|, recording its outcome under |name|. Returns True when
        it ended as planned."""
        try:
            outcome = await work
            self.results.ok(name, outcome or "ok")
            return True
        except Violation as violation:
            self.results.error(name, violation)
        except Refused as refused:
            self.results.refusal(name, refused)
        except Closed as closed:
            self.results.error(name, Violation("closed unexpectedly", str(closed)))
        except asyncio.TimeoutError:
            self.results.error(name, Violation("no answer in time", ""))
        except OSError as failure:
            self.results.error(name, Violation("socket error", repr(failure)))
        return False

    async def open_control(self):
        try:
            sock = await connect_from(self.source, ("127.0.0.1", self.port), self.options.reply_timeout)
        except asyncio.TimeoutError:
            raise Violation("connect not accepted in time") from None
        except OSError as failure:
            raise Violation("connect failed", str(failure)) from None
        control = Control(self, sock)
        try:
            code, text = await control.reply("greeting")
        except Closed:
            control.close()
            raise Violation("closed before the greeting") from None
        except BaseException:
            control.close()
            raise
        if code != 220:
            control.close()
            if code >= 400:
                raise Refused(code, f"greeting: {code} {text}")
            raise Violation("unexpected greeting", f"{code} {text}")
        return control

    async def session(self):
        control = await self.open_control()
        try:
            return await self.session_on(control)
        finally:
            control.close(reset=self.rng.random() < 0.5)

    async def session_on(self, control):
        kind = self.rng.random()
        if kind < 0.03:
            await control.expect_close("login time-out", LOGIN_TIMEOUT + self.options.reply_timeout)
            return "login timed out"
        if kind < 0.06:
            await control.command(f"USER {IDLER}", {331})
            await control.command(f"PASS {PASSWORD}", {230})
            await control.expect_close("idle time-out", IDLE_TIMEOUT + self.options.reply_timeout)
            return "idle timed out"
        if kind < 0.09:
            return await self.failed_logins(control)
        if kind < 0.11:
            await control.command(f"USER nobody{self.number}", {331})
            await control.command("PASS whatever", {530})
            await control.command(f"USER {USER}", {331})
            await control.command(f"PASS {PASSWORD}", {230})
        else:
            await control.command(f"USER {USER}", {331})
            await control.command(f"PASS {PASSWORD}", {230})
        await control.command("TYPE I", {200})
        for _ in range(self.rng.randint(1, 6)):
            if self.time_left() <= 0:
                break
            if not await self.operation(*self.pick_operation(control)):
                break  # the connection may be in any state now
        else:
            return await self.end_session(control)
        return "ended after a failed operation"

    async def failed_logins(self, control):
        """Wrong passwords: the engine's limit of failed logins closes the
        connection after its last 530."""
        tries = self.rng.randint(1, MAX_LOGIN_FAILED)
        for _ in range(tries):
            await control.command(f"USER {USER}", {331})
            await control.command("PASS wrong", {530})
        if tries == MAX_LOGIN_FAILED:
            await control.expect_close("after the last failed login")
            return "closed after failed logins"
        await control.command(f"USER {USER}", {331})
        await control.command(f"PASS {PASSWORD}", {230})
        await control.command("QUIT", {221})
        await control.expect_close("QUIT")
        return "logged in after failed logins"

    def pick_operation(self, control):
        choices = (
            (14, "list", self.list),
            (20, "download", self.download),
            (5, "download with REST", self.download_restart),
            (14, "upload", self.upload),
            (8, "directory commands", self.directory_commands),
            (6, "ABOR download", self.abort_download),
            (4, "ABOR upload", self.abort_upload),
            (5, "data connection reset", self.reset_download),
            (6, "idle", self.idle),
        )
        weight = self.rng.uniform(0, sum(c[0] for c in choices))
        for share, name, work in choices:
            weight -= share
            if weight <= 0:
                return name, work(control)
        return choices[-1][1], choices[-1][2](control)

    async def end_session(self, control):
        kind = self.rng.random()
        if kind < 0.8:
            await control.command("QUIT", {221})
            await control.expect_close("QUIT")
            return "quit"
        if kind < 0.9:
            return "dropped"  # closed by the caller, half of them with a reset
        # Gone in the middle of a transfer, control and data alike.
        data = await DataChannel.open(control, self.rng.random() < 0.2)
        try:
            if self.rng.random() < 0.5:
                await control.command("RETR big.bin", {150, 125})
                await data.ready(control.timeout)
                await data.receive(self.buffer, control.timeout, limit=self.rng.randint(1, 1 << 20))
            else:
                await control.command(f"STOR up/{self.next_name('gone')}.bin", {150, 125})
                await data.ready(control.timeout)
                await data.send(memoryview(self.tree.upload_block)[: self.rng.randint(1, 1 << 19)], control.timeout)
        finally:
            data.close(reset=self.rng.random() < 0.5)
        return "dropped during a transfer"

    # --- Operations inside a session ----------------------------------------------

    async def transfer_in(self, control, command, active, limit=None):
        """Runs a download-like command; returns (bytes, crc32) of the data
        and the transfer reply's code (226 expected)."""
        data = await DataChannel.open(control, active)
        try:
            await control.command(command, {150, 125})
            await data.ready(control.timeout)
            received = await data.receive(self.buffer, control.timeout, limit)
        finally:
            data.close()
        await control.expect(command, {226})
        return received

    async def list(self, control):
        active = self.rng.random() < 0.2
        command = self.rng.choice(["LIST", "NLST", "LIST files", "NLST files", "LIST up"])
        size, _ = await self.transfer_in(control, command, active)
        if size == 0 and "up" not in command:
            raise Violation("empty listing", command)

    async def download(self, control):
        name = self.rng.choice(["small.bin", "medium.bin"] + [f"files/f{i:03d}.bin" for i in range(0, SMALL_FILES, 7)])
        size, crc = await self.transfer_in(control, f"RETR {name}", self.rng.random() < 0.2)
        if (size, crc) != self.tree.files[name]:
            raise Violation("downloaded data differ from the file", f"{name}: {size} bytes")

    async def download_restart(self, control):
        offset = self.rng.randint(0, len(self.tree.medium))
        await control.command(f"REST {offset}", {350})
        size, crc = await self.transfer_in(control, "RETR medium.bin", False)
        tail = self.tree.medium[offset:]
        if (size, crc) != (len(tail), zlib.crc32(tail)):
            raise Violation("restarted download differs from the file's tail", f"offset {offset}: {size} bytes")

    async def upload(self, control):
        name = f"up/{self.next_name('up')}.bin"
        start = self.rng.randint(0, len(self.tree.upload_block))
        content = memoryview(self.tree.upload_block)[start : start + self.rng.randint(0, 1 << 19)]
        data = await DataChannel.open(control, self.rng.random() < 0.2)
        try:
            await control.command(f"STOR {name}", {150, 125})
            await data.ready(control.timeout)
            await data.send(content, control.timeout)
        finally:
            data.close()
        await control.expect(f"STOR {name}", {226})
        await self.check_size(control, name, len(content))
        if self.rng.random() < 0.3:
            size, crc = await self.transfer_in(control, f"RETR {name}", False)
            if (size, crc) != (len(content), zlib.crc32(content)):
                raise Violation("uploaded file reads back different", f"{name}: {size} of {len(content)} bytes")
        if self.rng.random() < 0.3:
            renamed = f"up/{self.next_name('renamed')}.bin"
            await control.command(f"RNFR {name}", {350})
            await control.command(f"RNTO {renamed}", {250})
            name = renamed
        await control.command(f"DELE {name}", {250})

    async def check_size(self, control, name, expected):
        await control.send(f"SIZE {name}")
        code, text = await control.reply(f"SIZE {name}")
        if code != 213:
            raise Refused(code, f"SIZE: {code} {text}") if code >= 400 else Violation("unexpected reply", text)
        if text[4:].strip() != str(expected):
            raise Violation("uploaded file has the wrong size", f"{name}: {text} for {expected} bytes")

    async def directory_commands(self, control):
        folder = f"up/{self.next_name('dir')}"
        await control.command(f"MKD {folder}", {257})
        await control.command(f"CWD {folder}", {250})
        await control.command("PWD", {257})
        await control.command("CDUP", {200, 250})
        await control.command("CWD /", {250})
        await control.command("MDTM small.bin", {213})
        await control.command(self.rng.choice(["SYST", "FEAT", "HELP", "NOOP", "STAT"]), {200, 211, 214, 215})
        await control.command(f"RMD {folder}", {250})

    async def abort_sequence(self, control, what):
        """After ABOR and NOOP: the transfer's end (426, or 226 when it won
        the race), ABOR's own 226, then NOOP's 200."""
        codes = []
        try:
            for _ in range(3):
                code, text = await control.reply(what)
                codes.append(code)
                if code == 200:
                    break
        except Closed:
            raise Violation("closed where a reply was due", f"{what}: after {codes}") from None
        if codes != [426, 226, 200] and codes != [226, 226, 200]:
            raise Violation("reply sequence after ABOR", f"{what}: {codes}")

    async def abort_download(self, control):
        data = await DataChannel.open(control, self.rng.random() < 0.2)
        try:
            await control.command("RETR big.bin", {150, 125})
            await data.ready(control.timeout)
            await data.receive(self.buffer, control.timeout, limit=self.rng.randint(1, 1 << 20))
            control.send_urgent("ABOR")
        finally:
            data.close()
        await control.send("NOOP")
        await self.abort_sequence(control, "ABOR during RETR")

    async def abort_upload(self, control):
        name = f"up/{self.next_name('aborted')}.bin"
        data = await DataChannel.open(control, self.rng.random() < 0.2)
        try:
            await control.command(f"STOR {name}", {150, 125})
            await data.ready(control.timeout)
            await data.send(memoryview(self.tree.upload_block)[: self.rng.randint(1, 1 << 18)], control.timeout)
            control.send_urgent("ABOR")
        finally:
            data.close()
        await control.send("NOOP")
        await self.abort_sequence(control, "ABOR during STOR")
        # An ABOR that overtakes the opening of the file leaves no file.
        await control.send(f"DELE {name}")
        code, text = await control.reply(f"DELE {name}")
        if code == 550 and "No such file" in text:
            return "aborted before the file was made"
        if code != 250:
            raise Refused(code, f"DELE: {code} {text}") if code >= 400 else Violation("unexpected reply", text)

    async def reset_download(self, control):
        """A data connection reset by the client: the transfer must end 426."""
        data = await DataChannel.open(control, self.rng.random() < 0.2)
        try:
            await control.command("RETR big.bin", {150, 125})
            await data.ready(control.timeout)
            await data.receive(self.buffer, control.timeout, limit=self.rng.randint(1, 1 << 20))
        finally:
            data.close(reset=True)
        code, text = await control.reply("RETR cut by a reset")
        if code == 226:
            raise Violation("transfer reset by the client reported complete", text)
        if code != 426:
            raise Violation("unexpected reply", f"RETR cut by a reset: {code} {text}")
        await control.command("NOOP", {200})

    async def idle(self, control):
        pause = min(self.rng.uniform(1, self.options.idle), max(self.time_left(), 0))
        await asyncio.sleep(pause)
        await control.command("NOOP", {200})


class Hammer:
    """One address that connects and leaves as fast as it can: the engine
    blocks it for a while once it passes the anti-hammer rate (those
    connections are reset before any byte)."""

    def __init__(self, source, options, results, port, deadline):
        self.source, self.options, self.results = source, options, results
        self.port, self.deadline = port, deadline

    async def run(self):
        client = Client(-1, self.source, self.options, self.results, None, self.port, self.deadline)
        while time.monotonic() < self.deadline:
            await client.operation("hammer", self.attempt(client))
            await asyncio.sleep(0.002)

    async def attempt(self, client):
        try:
            sock = await connect_from(self.source, ("127.0.0.1", self.port), self.options.reply_timeout)
        except asyncio.TimeoutError:
            raise Violation("connect not accepted in time") from None
        except ConnectionResetError:
            return "refused without a byte"  # reset before the connect was seen to succeed
        except OSError as failure:
            raise Violation("connect failed", str(failure)) from None
        control = Control(client, sock)
        try:
            code, text = await control.reply("greeting")
        except Closed:
            return "refused without a byte"
        finally:
            control.close(reset=True)
        if code != 220:
            raise Violation("unexpected greeting", f"{code} {text}")
        return "greeted"


class Crowd:
    """One address that opens more control connections at once than the
    per-address limit: the surplus must get 421 and a close."""

    def __init__(self, source, options, results, port, deadline):
        self.source, self.options, self.results = source, options, results
        self.port, self.deadline = port, deadline

    async def run(self):
        client = Client(-2, self.source, self.options, self.results, None, self.port, self.deadline)
        while time.monotonic() < self.deadline:
            await client.operation("crowd", self.wave(client))
            await asyncio.sleep(2)

    async def wave(self, client):
        results = await asyncio.gather(*(self.one(client) for _ in range(PER_ADDRESS_LIMIT + 5)),
                                       return_exceptions=True)
        controls = [r for r in results if isinstance(r, Control)]
        try:
            for failure in results:
                if isinstance(failure, BaseException):
                    raise failure
            # Connections that arrive together may pass the limit together
            # (the counts are read without holding them); a wave that is
            # greeted whole means no limit at all.
            if len(controls) == len(results):
                raise Violation("per-address limit not enforced", f"{len(controls)} connections greeted")
            await asyncio.sleep(1)
        finally:
            for control in controls:
                control.close(reset=True)
        over = len(controls) - PER_ADDRESS_LIMIT
        return "surplus refused" if over <= 0 else f"{over} over the limit, arriving together"

    async def one(self, client):
        sock = await connect_from(self.source, ("127.0.0.1", self.port), self.options.reply_timeout)
        control = Control(client, sock)
        try:
            code, text = await control.reply("greeting")
        except BaseException:
            control.close()
            raise
        if code == 220:
            return control
        if code == 421:
            await control.expect_close("after 421")
            control.close()
            return None
        control.close()
        raise Violation("unexpected greeting", f"{code} {text}")


# --- The engine and its figures ----------------------------------------------------


def proc_figures(pid):
    """(RSS KiB, open descriptors, threads) of |pid|, or None once it ended."""
    try:
        status = Path(f"/proc/{pid}/status").read_text()
        fds = len(os.listdir(f"/proc/{pid}/fd"))
    except (FileNotFoundError, ProcessLookupError):
        return None
    fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
    return int(fields["VmRSS"].split()[0]), fds, int(fields["Threads"])


def slope_per_minute(samples):
    """Least-squares slope of (seconds, KiB) samples, in KiB per minute."""
    if len(samples) < 2:
        return 0.0
    n = len(samples)
    mean_t = sum(t for t, _ in samples) / n
    mean_v = sum(v for _, v in samples) / n
    spread = sum((t - mean_t) ** 2 for t, _ in samples)
    if spread == 0:
        return 0.0
    return 60 * sum((t - mean_t) * (v - mean_v) for t, v in samples) / spread


async def sample_engine(pid, started, every, samples, deadline):
    while time.monotonic() < deadline:
        figures = proc_figures(pid)
        if figures is None:
            return
        samples.append((time.monotonic() - started, *figures))
        await asyncio.sleep(every)


def with_option(current, extra):
    """Sanitizer option texts: ours last, so they win."""
    return f"{current}:{extra}" if current else extra


def sanitizer_env(folder):
    return {
        "ASAN_OPTIONS": with_option(os.environ.get("ASAN_OPTIONS", "detect_leaks=1"),
                                    f"log_path={folder}/asan"),
        "UBSAN_OPTIONS": with_option(os.environ.get("UBSAN_OPTIONS", "print_stacktrace=1"),
                                     f"halt_on_error=0:log_path={folder}/ubsan"),
        "TSAN_OPTIONS": with_option(os.environ.get("TSAN_OPTIONS", "second_deadlock_stack=1"),
                                    f"halt_on_error=0:log_path={folder}/tsan"),
    }


SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                   "runtime error:", "ThreadSanitizer: reported", "SUMMARY:")


def sanitizer_reports(folder, engine_output):
    """{source: [lines that open or sum up a report]}."""
    found = {}
    paths = sorted(Path(folder).glob("*")) + [engine_output]
    for path in paths:
        if not path.exists():
            continue
        lines = [line for line in path.read_text(errors="replace").splitlines()
                 if any(mark in line for mark in SANITIZER_MARKS)]
        if lines:
            found[path.name] = lines
    return found


def build_home(folder, port, options):
    ftp = Path(folder) / "home" / "ftp"
    ftp.mkdir(parents=True)
    tree = Tree(ftp)
    users = [
        zora_engine.user_xml(USER, ftp, f"{{clear}}{PASSWORD}", rights="RWDALMVI",
                             extra="<idle>\n<timeout>600</timeout>\n</idle>\n"),
        zora_engine.user_xml(IDLER, ftp, f"{{clear}}{PASSWORD}", rights="RLI",
                             extra=f"<idle>\n<timeout>{IDLE_TIMEOUT}</timeout>\n</idle>\n"),
    ]
    server_conf = {
        "maxconnections": str(options.clients * 2 + 200),
        "maxconns_perip": str(PER_ADDRESS_LIMIT),
        "maxloginfailed": str(MAX_LOGIN_FAILED),
        "logintimeout": str(LOGIN_TIMEOUT),
        "anti-hammer": (f"<connections>{HAMMER_LIMIT}</connections><inseconds>{HAMMER_WINDOW}</inseconds>"
                        f"<blockseconds>{HAMMER_BLOCK}</blockseconds>"),
        "dircache": "<maxcachedlisting>200</maxcachedlisting><timeout>30</timeout>",
        "passivemode": (f"<port_begin>{PASSIVE_PORTS[0]}</port_begin><port_end>{PASSIVE_PORTS[1]}</port_end>"
                        "<ip>0.0.0.0</ip><out_ip></out_ip><ignoreout_ip></ignoreout_ip>"),
    }
    if options.quiet_log:
        for name in ("log_command", "log_reply", "log_morecommand", "log_morereply"):
            server_conf[name] = "0"
    home = zora_engine.make_home(Path(folder) / "home", port, users=users, server_conf=server_conf)
    return home, tree


def source_address(index):
    """The index-th address of 127.1.0.0/16, skipping .0 and .255."""
    return f"127.1.{index // 250}.{index % 250 + 1}"


def parse_cpus(text):
    return {int(part) for part in text.split(",") if part} if text else None


async def drive(options, port, pid, tree, started):
    results = Results()
    samples = []
    deadline = time.monotonic() + options.seconds
    tasks = []
    for number in range(options.clients):
        client = Client(number, source_address(number // CLIENTS_PER_ADDRESS), options, results, tree, port, deadline)
        tasks.append(asyncio.create_task(client.run()))
    if not options.no_overload:
        tasks.append(asyncio.create_task(Hammer("127.2.0.1", options, results, port, deadline).run()))
        tasks.append(asyncio.create_task(Crowd("127.3.0.1", options, results, port, deadline).run()))
    sampler = asyncio.create_task(sample_engine(pid, started, options.sample_seconds, samples, deadline + 3600))
    progress = asyncio.create_task(report_progress(results, samples, deadline))
    lag_watch = asyncio.create_task(watch_loop_lag(results.loop_lags))
    # Every wait of a client is bounded; what is still running well past
    # that bound hangs.
    grace = max(options.reply_timeout * 4, LOGIN_TIMEOUT + options.reply_timeout) + 30
    done, pending = await asyncio.wait(tasks, timeout=options.seconds + options.ramp + grace)
    for task in pending:
        task.cancel()
        results.error("client", Violation("client still running long after the end", ""))
    for task in done:
        if task.exception() is not None:
            results.error("client", Violation("client failed", repr(task.exception())))
    progress.cancel()
    lag_watch.cancel()
    await asyncio.sleep(max(options.sample_seconds, 5))  # the engine settles
    sampler.cancel()
    rest = proc_figures(pid)
    results.open_at_rest = open_descriptors(pid)
    return results, samples, rest


def open_descriptors(pid):
    """What the engine's descriptors point at, counted by kind (sockets by
    their TCP state and local port when known)."""
    states = {}
    for table in ("/proc/net/tcp",):
        try:
            for line in Path(f"/proc/{pid}/net/tcp").read_text().splitlines()[1:]:
                fields = line.split()
                port = int(fields[1].split(":")[1], 16)
                states[fields[9]] = f"tcp {TCP_STATES.get(fields[3], fields[3])} local port {port}"
        except OSError:
            pass
    kinds = collections.Counter()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:["):
                target = states.get(target[8:-1], "socket (not TCP)")
            kinds[target] += 1
    except OSError:
        pass
    return kinds


TCP_STATES = {"01": "ESTABLISHED", "02": "SYN_SENT", "03": "SYN_RECV", "04": "FIN_WAIT1", "05": "FIN_WAIT2",
              "06": "TIME_WAIT", "07": "CLOSE", "08": "CLOSE_WAIT", "09": "LAST_ACK", "0A": "LISTEN",
              "0B": "CLOSING"}


async def watch_loop_lag(lags):
    """How late this script's own event loop wakes up: a reply that was slow
    while the loop lagged as much was slow on the client's side."""
    while True:
        asked = time.monotonic()
        await asyncio.sleep(0.25)
        lags.append(time.monotonic() - asked - 0.25)


async def report_progress(results, samples, deadline):
    while True:
        await asyncio.sleep(30)
        left = max(0, deadline - time.monotonic())
        errors = sum(results.errors.values())
        rss = f"{samples[-1][1]} KiB" if samples else "?"
        print(f"  ... {left:.0f} s left: {results.sessions} sessions, {sum(results.replies.values())} replies, "
              f"{errors} errors, engine RSS {rss}", flush=True)


def print_report(options, results, samples, rest, baseline, reports, exit_code):
    print(f"\nclients {options.clients}, {options.seconds:.0f} s, engine {os.environ['ZORADSVC']}")
    print(f"sessions: {results.sessions}, replies: {sum(results.replies.values())}, "
          f"slowest reply {results.slowest_reply:.2f} s, replies slower than 5 s: {sum(results.slow_replies.values())}")
    lags = sorted(results.loop_lags) or [0.0]
    print(f"this script's event-loop lag: median {lags[len(lags) // 2] * 1000:.0f} ms, "
          f"99th percentile {lags[len(lags) * 99 // 100] * 1000:.0f} ms, most {lags[-1] * 1000:.0f} ms")
    if results.slow_replies:
        print("  slower than 5 s, by command: "
              + ", ".join(f"{command} {count}" for command, count in results.slow_replies.most_common()))

    print("\noperations (outcome: count):")
    operations = sorted({name for name, _ in results.outcomes})
    for name in operations:
        parts = [f"{outcome} {count}" for (op, outcome), count in sorted(results.outcomes.items()) if op == name]
        print(f"  {name:24} {', '.join(parts)}")

    errors = sum(results.errors.values())
    print(f"\nerrors (protocol violations seen by clients): {errors}")
    for key, count in results.errors.most_common():
        print(f"  {count:7}  {key}")
        for example in results.error_examples[key]:
            print(f"           e.g. {example}")

    print(f"\nrefusals without an evident cause: {sum(results.refusals.values())}")
    for (name, code), count in results.refusals.most_common():
        print(f"  {count:7}  {name}: {code}")
        for example in results.refusal_examples[(name, code)]:
            print(f"           e.g. {example}")

    print("\nreplies by code: " + ", ".join(f"{code}: {count}" for code, count in sorted(results.replies.items())))

    print(f"\nengine at rest before the run: RSS {baseline[0]} KiB, {baseline[1]} descriptors, {baseline[2]} threads")
    print("engine during the run (seconds, RSS KiB, descriptors, threads):")
    for t, rss, fds, threads in samples:
        print(f"  {t:7.0f} {rss:9} {fds:7} {threads:5}")
    warm = [(t, rss) for t, rss, _, _ in samples if t >= options.warmup]
    if len(warm) >= 2:
        print(f"after the {options.warmup:.0f} s warm-up: RSS {warm[0][1]} -> {warm[-1][1]} KiB, "
              f"slope {slope_per_minute(warm):+.0f} KiB/min over {warm[-1][0] - warm[0][0]:.0f} s")
    if rest is not None:
        print(f"engine at rest after the run: RSS {rest[0]} KiB, {rest[1]} descriptors, {rest[2]} threads")
        if rest[1] > baseline[1]:
            print("  its descriptors: " + ", ".join(f"{kind} x{count}" for kind, count in
                                                   sorted(results.open_at_rest.items(), key=lambda kv: -kv[1])))
    else:
        print("engine at rest after the run: it had ended")

    print(f"\nsanitizer reports: {'none' if not reports else ''}")
    for source, lines in reports.items():
        print(f"  {source}: {len(lines)} lines")
        for line in lines[:20]:
            print(f"    {line}")
    print(f"engine exit status after SIGTERM: {exit_code}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--clients", type=int, default=2000)
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--build", default="build", help="CMake build folder holding engine/zoradsvc")
    parser.add_argument("--engine", help="the zoradsvc program (overrides --build)")
    parser.add_argument("--reply-timeout", type=float, default=30, help="bound of every wait of a client")
    parser.add_argument("--ramp", type=float, default=20, help="clients start spread over this many seconds")
    parser.add_argument("--think", type=float, default=0.5, help="most seconds a client rests between sessions")
    parser.add_argument("--idle", type=float, default=30, help="most seconds of an idle operation")
    parser.add_argument("--sample-seconds", type=float, default=5)
    parser.add_argument("--warmup", type=float, help="seconds before the memory slope counts (default: a fifth)")
    parser.add_argument("--quiet-log", action="store_true", help="no command and reply lines in server.log")
    parser.add_argument("--no-overload", action="store_true", help="without the hammer and crowd addresses")
    parser.add_argument("--engine-cpus", help="CPUs the engine may run on, e.g. 2,3")
    parser.add_argument("--client-cpus", help="CPUs this script may run on, e.g. 4")
    parser.add_argument("--keep", action="store_true", help="keep the engine's home folder")
    options = parser.parse_args()
    if options.warmup is None:
        options.warmup = min(120.0, options.seconds / 5)

    program = Path(options.engine) if options.engine else ROOT / options.build / "engine" / "zoradsvc"
    os.environ["ZORADSVC"] = str(program.resolve())
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if hard < options.clients * 3 + 200:
        sys.exit(f"open-file limit {hard} is too small for {options.clients} clients")

    folder = tempfile.mkdtemp(prefix="zora-soak-")
    keep = options.keep
    try:
        port = zora_engine.free_port()
        home, tree = build_home(folder, port, options)
        reports_folder = Path(folder) / "sanitizer"
        reports_folder.mkdir()
        engine = zora_engine.Engine(home, port=port, env=sanitizer_env(reports_folder))
        own_cpus = os.sched_getaffinity(0)
        if options.engine_cpus:
            os.sched_setaffinity(0, parse_cpus(options.engine_cpus))  # the engine inherits it
        try:
            engine.start()
        finally:
            os.sched_setaffinity(0, parse_cpus(options.client_cpus) or own_cpus)
        exit_code = None
        try:
            time.sleep(1)
            baseline = proc_figures(engine.process.pid)
            print(f"soak: {options.clients} clients for {options.seconds:.0f} s on port {port}, home {home}",
                  flush=True)
            started = time.monotonic()
            results, samples, rest = asyncio.run(drive(options, port, engine.process.pid, tree, started))
            if not engine.running():
                results.error("engine", Violation("engine ended during the run", str(engine.process.returncode)))
        finally:
            try:
                exit_code = engine.stop(timeout=180)
            except AssertionError as failure:
                exit_code = f"hung: {failure}"
        reports = sanitizer_reports(reports_folder, engine.output_path)
        print_report(options, results, samples, rest, baseline, reports, exit_code)
        failed = bool(results.errors) or bool(reports) or exit_code != 0
        keep = keep or bool(reports) or exit_code != 0
        print(f"\nverdict: {'FAILED' if failed else 'passed'}")
        return 1 if failed else 0
    finally:
        if keep:
            print(f"engine home kept: {folder}")
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
