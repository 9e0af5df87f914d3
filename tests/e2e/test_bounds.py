"""What reaches the engine from outside is bounded before it is used: a
tree nested deeper than a document may be, a file larger than it may read,
a name holding a character no one sees; and what leaves it gives nothing
away: the modes of its documents, the order of its passive ports."""

import ftplib
import os
import re
import stat

from ftp_raw import TIMEOUT, RawFtp, wait_until
from zora_automation import Answer, attached
from zora_engine import user_xml

OK_TRUE = Answer(0, True, [])
REFUSED_TEXT = Answer(1, False, [])


def nested(depth):
    return "<a>" * depth + "x" + "</a>" * depth


def peak_memory_kib(pid):
    """The process's largest resident set so far (VmHWM), in KiB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM")


def bob_engine(engine_home, start_engine, tmp_path, **kwargs):
    home_folder = tmp_path / "bob"
    home_folder.mkdir()
    engine = start_engine(engine_home(users=[user_xml("bob", home_folder, "{clear}Secret1")]), **kwargs)
    engine.wait_automation()
    engine.bob_home = home_folder
    return engine


def logged_in(port):
    ftp = RawFtp(port)
    ftp.reply()
    assert ftp.command("USER bob").startswith("331 ")
    assert ftp.command("PASS Secret1").startswith("230 ")
    return ftp


# The reported crash: <notes> holding 100,000 nested elements took the
# engine (and every session with it) down with a stack overflow in the walk
# over the account's paths. Now the text is refused as too deep, nothing is
# saved, and the engine serves on: the session it had answers.
def test_a_text_nested_deeper_than_a_document_may_be_is_refused_and_the_engine_serves_on(
        engine_home, start_engine, tmp_path):
    engine = bob_engine(engine_home, start_engine, tmp_path)
    c = attached(engine.automation_socket)
    ftp = logged_in(engine.port)
    before = (engine.home / "zorad.xml").read_bytes()
    deep = user_xml("bob", engine.bob_home, "{clear}Secret1", extra=f"<notes>{nested(100_000)}</notes>\n")
    assert c.call("SetUserConfig", "bob", deep) == REFUSED_TEXT
    assert c.call("AddUser", "eve", "", deep) == REFUSED_TEXT
    conf = c.get("serverConfig").result
    assert c.put("serverConfig", conf.replace("</server_conf>", nested(100_000) + "</server_conf>")).hr == 1
    assert ftp.command("NOOP") == "200 NOOP command okay."
    assert engine.running()
    assert (engine.home / "zorad.xml").read_bytes() == before
    assert any(line.startswith("xml string <") and line.endswith("elements nested deeper than 64 levels")
               for line in engine.error_log()), engine.error_log()
    # Within the bound a nesting is a text as any other.
    shallow = user_xml("bob", engine.bob_home, "{clear}Secret1", extra=f"<notes>{nested(60)}</notes>\n")
    assert c.call("SetUserConfig", "bob", shallow) == OK_TRUE
    assert "<notes>x</notes>" in (engine.home / "zorad.xml").read_text()
    ftp.close()


# "&#0;" cut the text where it stood and the rest was taken: a home of
# "/srv/ftp&#0;/../../etc" was stored as "/srv/ftp", a note cut short, while
# every other reference to a character XML forbids refused the text whole.
# Now each of them does.
def test_a_reference_to_a_character_xml_forbids_refuses_the_whole_text(engine_home, start_engine, tmp_path):
    engine = bob_engine(engine_home, start_engine, tmp_path)
    c = attached(engine.automation_socket)
    before = (engine.home / "zorad.xml").read_bytes()
    plain = user_xml("bob", engine.bob_home, "{clear}Secret1")
    home = f"<homedir>{engine.bob_home}</homedir>"
    for reference in ("&#0;", "&#x0;", "&#00;", "&#x1;", "&#xFFFE;"):
        cut_home = plain.replace(home, f"<homedir>{engine.bob_home}{reference}/../../etc</homedir>")
        assert c.call("SetUserConfig", "bob", cut_home) == REFUSED_TEXT, reference
        noted = user_xml("eve", engine.bob_home, "", extra=f"<notes>kept{reference}lost</notes>\n")
        assert c.call("AddUser", "eve", "", noted) == REFUSED_TEXT, reference
        conf = c.get("serverConfig").result
        assert c.put("serverConfig", conf.replace("</server_conf>", f"<x>{reference}</x></server_conf>")).hr == 1
    assert (engine.home / "zorad.xml").read_bytes() == before
    with logged_in(engine.port) as ftp:
        assert ftp.command("PWD").startswith('257 "/"')


# The reported swell: a local user who owns an account's home made its
# welcome file 512 MiB with truncate(1), and the next load of the account
# took the engine from 10 MB to 538 MB for 15.6 s. Now a 1 GiB welcome file
# is refused unread, at once: the engine's peak memory does not move, and
# ftpd.log names the file and the bound.
def test_a_1_gib_welcome_file_is_refused_unread(engine_home, start_engine, tmp_path):
    engine = bob_engine(engine_home, start_engine, tmp_path)
    c = attached(engine.automation_socket)
    welcome = engine.bob_home / "welcome.txt"
    welcome.write_text("Hello\r\n")
    os.truncate(welcome, 1 << 30)
    peak_before = peak_memory_kib(engine.process.pid)
    account = user_xml("bob", engine.bob_home, "{clear}Secret1", extra=f"<welcomefile>{welcome}</welcomefile>\n")
    assert c.call("SetUserConfig", "bob", account) == OK_TRUE
    peak_after = peak_memory_kib(engine.process.pid)
    print(f"engine peak memory: {peak_before} KiB before the load, {peak_after} KiB after it")
    assert peak_after - peak_before < 32 * 1024, (peak_before, peak_after)
    assert f"welcome file {welcome} not read: larger than 64 KiB" in engine.error_log()
    with ftplib.FTP() as client:  # no welcome lines, and the login works
        client.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        assert client.login("bob", "Secret1") == "230 User bob logged in."
    # Within the bound the file greets as before.
    os.truncate(welcome, 0)
    welcome.write_text("Hello\r\n")
    assert c.call("SetUserConfig", "bob", account) == OK_TRUE
    with ftplib.FTP() as client:
        client.connect("127.0.0.1", engine.port, timeout=TIMEOUT)
        assert client.login("bob", "Secret1").startswith("230-")


# Characters drawn as nothing reach the activity log escaped, as the
# controls and format characters always did: U+034F, U+115F, U+E000 did not.
def test_invisible_characters_reach_the_activity_log_escaped(engine_home, start_engine, tmp_path):
    engine = bob_engine(engine_home, start_engine, tmp_path)
    with RawFtp(engine.port) as ftp:
        ftp.reply()
        ftp.command("USER ad\u034fmin\u115f\ue000\ufdd0\U000e0041")
    log = (engine.home / "server.log")
    assert wait_until(lambda: "\\u034F" in log.read_text(errors="replace"))
    text = log.read_text(errors="replace")
    assert "USER ad\\u034Fmin\\u115F\\uE000\\uFDD0\\U000E0041" in text, text
    for hidden in ("\u034f", "\u115f", "\ue000", "\ufdd0", "\U000e0041"):
        assert hidden not in text


# A request line above 4 MiB was answered {"hr":1,"id":null} and told
# nowhere, while the README promised lines of 256 MiB: a text of a few MiB
# could not be put. The bound is now the README's, and a longer line is
# answered with its id and told in ftpd.log; the connection serves on.
def test_socket_lines_are_taken_up_to_256_mib_and_a_longer_one_is_told(engine_home, start_engine, tmp_path):
    engine = bob_engine(engine_home, start_engine, tmp_path)
    c = attached(engine.automation_socket)
    notes = "n" * (5 << 20)
    account = user_xml("bob", engine.bob_home, "{clear}Secret1", extra=f"<notes>{notes}</notes>\n")
    assert c.call("SetUserConfig", "bob", account) == OK_TRUE
    ident = c.next_id
    c.next_id += 1
    c.sock.sendall(b'{"id":%d,"member":"SetUserConfig","kind":"call","args":["bob","' % ident)
    piece = b"x" * (1 << 20)
    for _ in range(257):
        c.sock.sendall(piece)
    c.sock.sendall(b'"]}\n')
    assert c.answer_for(ident) == Answer(1, None, [])
    assert wait_until(lambda: any(
        line.startswith(f"automation request {ident} refused (uid ") and line.endswith("a line larger than 256 MiB")
        for line in engine.error_log())), engine.error_log()
    assert c.call("GetConns").hr == 0
    assert "<notes>nnnn" in (engine.home / "zorad.xml").read_text()


# Bytes that are no UTF-8 reached server.log as they came (0x9B is CSI to
# an 8-bit terminal), while the same characters as UTF-8 were escaped.
def test_bytes_that_are_no_utf8_reach_the_activity_log_escaped(engine_home, start_engine, tmp_path):
    engine = bob_engine(engine_home, start_engine, tmp_path)
    with logged_in(engine.port) as ftp:
        ftp.send(b"CWD raw\x85\x9b\xff\xc0\xaf\xed\xa0\x80end\r\n")
        assert ftp.reply().startswith("550 ")
    log = engine.home / "server.log"
    assert wait_until(lambda: b"CWD raw" in log.read_bytes())
    data = log.read_bytes()
    assert b"CWD raw\\x85\\x9B\\xFF\\xC0\\xAF\\xED\\xA0\\x80end" in data, data
    data.decode("utf-8")  # nothing in it that is no UTF-8


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


# zoradevent.xml and zoradreply.xml were written 0644 while zorad.xml was
# 0600; every document the engine writes now takes 0600, also one an older
# version left readable by everyone.
def test_every_document_the_engine_writes_is_its_owners_alone(engine_home, start_engine, tmp_path):
    engine = bob_engine(engine_home, start_engine, tmp_path)
    for name in ("zorad.xml", "zoradstat.xml"):
        os.chmod(engine.home / name, 0o644)
    c = attached(engine.automation_socket)
    account = user_xml("bob", engine.bob_home, "{clear}Secret1", extra="<notes>n</notes>\n")
    assert c.call("SetUserConfig", "bob", account) == OK_TRUE
    assert c.call("SaveServerStat") == OK_TRUE
    assert c.put("serverEventConfig", c.get("serverEventConfig").result).hr == 0
    assert c.put("serverReplyConfig", c.get("serverReplyConfig").result).hr == 0
    documents = ("zorad.xml", "zoradstat.xml", "zoradevent.xml", "zoradreply.xml")
    assert all((engine.home / name).exists() for name in documents)
    assert {name: oct(mode_of(engine.home / name)) for name in documents} == {name: "0o600" for name in documents}


def pasv_port(ftp):
    reply = ftp.command("PASV")
    assert reply.startswith("227 "), reply
    numbers = [int(n) for n in re.search(r"\((\d+(?:,\d+){5})\)", reply).group(1).split(",")]
    return numbers[4] * 256 + numbers[5]


# Passive ports were handed out in order across clients (41001, 41002, ...),
# so a second client on the victim's address connected to the victim's next
# port first and took a protected download. Now each is chosen at random in
# the range: two clients taking turns see no order, and no port is one
# above the one before more than by chance.
def test_the_next_passive_port_cannot_be_told_from_the_ones_before(engine_home, start_engine, tmp_path):
    engine = bob_engine(engine_home, start_engine, tmp_path)
    with logged_in(engine.port) as victim, logged_in(engine.port) as other:
        ports = []
        for _ in range(40):
            ports.append(pasv_port(victim))
            ports.append(pasv_port(other))
    assert all(41000 <= port <= 42000 for port in ports), ports
    successors = sum(1 for before, after in zip(ports, ports[1:]) if after == before + 1)
    assert successors < 5, ports
    assert len(set(ports)) > 60, ports
