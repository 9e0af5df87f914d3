"""A small, independent client of the engine's automation socket.

One connection is one automation object. Messages are single JSON lines:

    {"id":0,"create":"ZServer"}                       -> {"id":0,"hr":0}
    {"id":N,"member":M,"kind":"call","args":[...]}    -> {"id":N,"hr":0,"result":...,"out":[...]}
    {"event":"ClientCmd","dispid":7,"args":[...]}     (pushed by the engine)

    client = Automation(socket_path)          # creates a ZServer
    client.call("AttachServer", "default")    # -> Answer(hr, result, out)
    client.get("serverConfig"); client.put("serverConfig", text)
    client.wait_event("Login")                # events queue up meanwhile

Every wait is bounded.

Texts cross the wire byte for byte: a byte that is no part of a UTF-8
character (a client's file name "inv\xff.txt") travels as the lone
surrogate escape \udc80 to \udcff, Python's "surrogateescape". json reads
it into a str holding that surrogate and writes it back the same way;
wire_bytes() gives the text's bytes, wire_text() the text of some bytes.
"""

import json
import socket
import time
from collections import namedtuple

Answer = namedtuple("Answer", "hr result out")
Event = namedtuple("Event", "name dispid args")

CALL_TIMEOUT = 30.0
EVENT_TIMEOUT = 20.0


def wire_bytes(text):
    """The bytes a text of the wire stands for."""
    return text.encode("utf-8", "surrogateescape")


def wire_text(data):
    """The text of the wire that stands for |data| (bytes)."""
    return data.decode("utf-8", "surrogateescape")


class AutomationError(Exception):
    pass


class Automation:
    def __init__(self, path, class_name="ZServer", timeout=CALL_TIMEOUT, create=True):
        self.path = str(path)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(self.path)
        self.timeout = timeout
        self.buffer = bytearray()
        self.events = []
        self.next_id = 0
        if create:
            answer = self.request({"create": class_name})
            if answer.hr != 0:
                raise AutomationError(f"the engine refused to create {class_name}: {answer}")

    # --- calls ---------------------------------------------------------------

    def request(self, message):
        """Sends one request (an "id" is added) and returns its Answer; the
        events that come before it are queued."""
        ident = self.next_id
        self.next_id += 1
        self.send_line(json.dumps(dict(message, id=ident)))
        return self.answer_for(ident)

    def call(self, member, *args):
        return self.request({"member": member, "kind": "call", "args": list(args)})

    def get(self, prop):
        return self.request({"member": prop, "kind": "get", "args": []})

    def put(self, prop, value):
        return self.request({"member": prop, "kind": "put", "args": [value]})

    def send_line(self, text):
        self.sock.sendall(text.encode() + b"\n")

    def answer_for(self, ident):
        deadline = time.monotonic() + self.timeout
        while True:
            message = self.read_message(deadline)
            if "event" in message:
                self.events.append(Event(message["event"], message["dispid"], message.get("args", [])))
                continue
            if message.get("id") != ident:
                raise AutomationError(f"answer out of order: wanted {ident}, got {message}")
            return Answer(message["hr"], message.get("result"), message.get("out", []))

    def raw_answer(self):
        """The next answer line as read (for malformed requests)."""
        deadline = time.monotonic() + self.timeout
        while True:
            message = self.read_message(deadline)
            if "event" not in message:
                return message
            self.events.append(Event(message["event"], message["dispid"], message.get("args", [])))

    # --- events --------------------------------------------------------------

    def wait_event(self, name, timeout=EVENT_TIMEOUT, where=None):
        """Returns (and removes from the queue) the first queued or arriving
        event called |name| (and passing |where|), reading up to |timeout|."""
        deadline = time.monotonic() + timeout
        while True:
            for index, event in enumerate(self.events):
                if event.name == name and (where is None or where(event)):
                    return self.events.pop(index)
            message = self.read_message(deadline)
            if "event" not in message:
                raise AutomationError(f"an answer came without a call: {message}")
            self.events.append(Event(message["event"], message["dispid"], message.get("args", [])))

    def drain(self, quiet=0.3):
        """Reads events until none has come for |quiet| seconds; returns the
        whole queue and empties it."""
        while True:
            try:
                message = self.read_message(time.monotonic() + quiet)
            except socket.timeout:
                break
            self.events.append(Event(message["event"], message["dispid"], message.get("args", [])))
        events, self.events = self.events, []
        return events

    # --- lines -----------------------------------------------------------------

    def read_message(self, deadline):
        # The buffer grows in place and is searched only where it grew: an
        # answer may be a whole configuration of many megabytes.
        searched = 0
        while (end := self.buffer.find(b"\n", searched)) < 0:
            searched = len(self.buffer)
            left = deadline - time.monotonic()
            if left <= 0:
                raise socket.timeout("no message from the engine")
            self.sock.settimeout(left)
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("the engine closed the connection")
            self.buffer += chunk
        line = bytes(self.buffer[:end])
        del self.buffer[:end + 1]
        return json.loads(line)

    def closed_by_peer(self, timeout=5.0):
        """True when the engine closes the connection within |timeout|
        without sending anything."""
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False

    def close(self):
        self.sock.close()


def attached(path):
    """A ZServer object attached to the engine's server."""
    client = Automation(path)
    answer = client.call("AttachServer", "default")
    assert answer == Answer(0, True, []), answer
    return client
