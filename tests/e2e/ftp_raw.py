"""A plain socket client that speaks FTP line by line, for the tests that
need what ready-made clients hide: exact reply texts, pipelined commands,
malformed lines and urgent data. Every read is bounded by a time-out."""

import ftplib
import re
import socket
import time

FINAL_LINE = re.compile(rb"^\d{3} ")
# How long a client waits for an answer before it calls the server hung:
# far beyond any healthy answer, even of a yescrypt check on a machine
# busy with other work. Checks that something does NOT happen pass their
# own short time.
TIMEOUT = 30.0


class RawFtp:
    def __init__(self, port, host="127.0.0.1", timeout=TIMEOUT, source=None):
        """|source|: the local address to connect from (another loopback
        address stands for another client machine)."""
        self.sock = socket.create_connection(
            (host, port), timeout=timeout, source_address=(source, 0) if source else None)
        self.buffer = b""

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, data, flags=0):
        if isinstance(data, str):
            data = data.encode()
        self.sock.sendall(data, flags)

    def command(self, line):
        """Sends |line| with CR LF and returns the reply."""
        self.send(line + "\r\n")
        return self.reply()

    def _line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise EOFError("connection closed; pending: %r" % self.buffer)
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def reply(self):
        """The next reply, its lines joined with CR LF (without the last)."""
        lines = [self._line()]
        if not FINAL_LINE.match(lines[0]):
            code = lines[0][:3]
            while not (lines[-1].startswith(code + b" ") and len(lines) > 1):
                lines.append(self._line())
        return b"\r\n".join(lines).decode("utf-8", "replace")

    def closed_by_server(self, timeout=TIMEOUT):
        """True when the server closes the connection (EOF or reset) within
        |timeout| without sending anything further."""
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(4096)
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False
        finally:
            self.sock.settimeout(TIMEOUT)
        if data:
            self.buffer += data
            return False
        return True

    def received_nothing_and_closed(self, timeout=TIMEOUT):
        """True when the connection ends without a single byte having come."""
        return not self.buffer and self.closed_by_server(timeout)


def wait_until(condition, timeout=TIMEOUT, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def ftp_served(port):
    """True when something on the port greets with 220."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2.0) as s:
            s.settimeout(5.0)
            return s.recv(4).startswith(b"220")
    except OSError:
        return False


def refused_without_a_byte(port):
    """True when a connection to |port| ends in a reset or close without the
    server having sent anything (the reset may even beat the connect)."""
    try:
        ftp = RawFtp(port)
    except ConnectionResetError:
        return True
    with ftp:
        return ftp.received_nothing_and_closed()


def flood_until_refused(port, limit_seconds=240, limit_count=100000):
    """Connects and closes as fast as one client can until the connections
    are refused, as a reconnect flood does; the number it opened. However
    slow the machine, the flood goes on until the brake answers (within
    the bounds)."""
    deadline = time.monotonic() + limit_seconds
    for count in range(limit_count):
        assert time.monotonic() < deadline, f"not refused after {count} connections"
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as client:
                client.settimeout(TIMEOUT)
                # A refused connection is reset before a byte; an accepted
                # one greets: the flood does not wait for it.
                if count % 50 == 0 and client.recv(1) == b"":
                    return count
        except (ConnectionResetError, ConnectionRefusedError):
            return count
    raise AssertionError(f"not refused after {limit_count} connections")


def reply_to(ftp, line):
    """The reply of an ftplib client |ftp| to |line|, whatever its code."""
    try:
        return ftp.sendcmd(line)
    except ftplib.Error as error:
        return str(error)
