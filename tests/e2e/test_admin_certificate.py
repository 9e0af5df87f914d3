"""The certificate dialog against a real engine: a certificate made in the
administration program's dialog (offscreen, through zora_admin_driver) is
the one FTPS clients see once the server has been restarted, with the
subject typed and a serial of its own."""

import os
import re
import socket
import subprocess
import threading

import pytest

from ftp_raw import wait_until
from tls_cert import install_cert_pem, make_cert_pem
from zora_automation import Answer, attached
from zora_engine import user_xml, wait_listening

DRIVER_TIMEOUT = 120
OK_TRUE = Answer(0, True, [])


def make_cert_in_dialog(home, bits, common_name, organization):
    result = subprocess.run(
        [os.environ["ZORA_ADMIN_DRIVER"], "make-cert", str(home), str(bits), common_name, organization],
        capture_output=True, text=True, timeout=DRIVER_TIMEOUT)
    assert result.returncode == 0, result.stderr
    return result.stdout


def subject_and_serial(pem_text):
    """openssl's subject and serial lines of the first certificate in |pem_text|."""
    begin = pem_text.index("-----BEGIN CERTIFICATE-----")
    end = pem_text.index("-----END CERTIFICATE-----") + len("-----END CERTIFICATE-----")
    result = subprocess.run(
        ["openssl", "x509", "-noout", "-subject", "-serial", "-nameopt", "oneline,-esc_msb"],
        input=pem_text[begin:end] + "\n", capture_output=True, text=True, timeout=30, check=True)
    return result.stdout


def curl_over_auth_ssl(port):
    """curl --ssl-reqd logging in; its --write-out %{certs} holds the
    server's certificate in PEM."""
    return subprocess.run(
        ["curl", "--silent", "--show-error", "--insecure", "--ssl-reqd", "--max-time", "20",
         "--user", "bob:Secret1", "--list-only", "--write-out", "%{certs}",
         f"ftp://127.0.0.1:{port}/"],
        capture_output=True, text=True, timeout=40)


def s_client_over_auth_ssl(port):
    """openssl s_client's view of the certificate behind AUTH SSL. s_client
    only speaks AUTH TLS (which this server refuses by design), so a relay
    on loopback does the plain AUTH SSL exchange and hands the rest of the
    connection to s_client as if it were implicit FTPS."""
    listener = socket.create_server(("127.0.0.1", 0))
    relay_port = listener.getsockname()[1]

    def pump(source, target):
        try:
            while data := source.recv(65536):
                target.sendall(data)
        except OSError:
            pass
        finally:
            for s in (source, target):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def relay():
        client, _ = listener.accept()
        server = socket.create_connection(("127.0.0.1", port), timeout=20)
        replies = server.makefile("rb")
        assert replies.readline().startswith(b"220")
        server.sendall(b"AUTH SSL\r\n")
        assert replies.readline().startswith(b"234")
        threading.Thread(target=pump, args=(client, server), daemon=True).start()
        pump(server, client)

    thread = threading.Thread(target=relay, daemon=True)
    thread.start()
    try:
        return subprocess.run(
            ["openssl", "s_client", "-connect", f"127.0.0.1:{relay_port}", "-showcerts"],
            input="", capture_output=True, text=True, timeout=30).stdout
    finally:
        listener.close()
        thread.join(timeout=30)


def test_a_certificate_made_in_the_dialog_is_served_after_a_restart(engine_home, start_engine, tmp_path):
    bob = tmp_path / "bob"
    bob.mkdir()
    home = engine_home(users=[user_xml("bob", bob, "{clear}Secret1")], server_conf={"type": "explicit_ssl"})
    install_cert_pem(make_cert_pem(tmp_path / "first", common_name="before-the-dialog"), home)
    engine = start_engine(home)
    before = curl_over_auth_ssl(engine.port)
    assert before.returncode == 0, before.stderr
    assert "CN = before-the-dialog" in subject_and_serial(before.stdout)

    boxes = make_cert_in_dialog(home, 2048, "zora.example.org", "Zörg & Söhne")
    assert "box: The new certificate has been made." in boxes
    made = subject_and_serial((home / "cert.pem").read_text())
    assert "CN = zora.example.org" in made and "O = Zörg & Söhne" in made, made
    serial = re.search(r"serial=([0-9A-F]+)", made).group(1)
    assert (home / "cert.pem").stat().st_mode & 0o777 == 0o600
    assert not (home / "cert0.pem").exists()

    # The engine reads the file when its server starts: restart it the way
    # the administration program does, through the automation socket.
    socket_path = engine.env["ZORAD_AUTOMATION_SOCKET"]
    assert wait_until(lambda: os.path.exists(socket_path), timeout=20)
    client = attached(socket_path)
    try:
        assert client.call("StopServer", "") == OK_TRUE
        assert client.call("StartServer") == OK_TRUE
    finally:
        client.close()
    assert wait_listening(engine.port, 30)

    after = curl_over_auth_ssl(engine.port)
    assert after.returncode == 0, after.stderr
    assert subject_and_serial(after.stdout) == made

    assert subject_and_serial(s_client_over_auth_ssl(engine.port)) == made
    assert serial in made


def test_a_fresh_installation_without_a_certificate_is_told_so_and_one_is_made(trusted_base):
    """The package's layout before any certificate: cert.pem links to a
    file not there yet. That is no error: the dialog says there is none yet,
    as on every new installation, and makes one. (The link is followed only
    on a way no one but root may change: not below /tmp.)"""
    home = trusted_base / "home"
    (home / "certificate").mkdir(parents=True)
    os.symlink("certificate/cert.pem", home / "cert.pem")
    said = make_cert_in_dialog(home, 2048, "fresh.example.org", "Fresh").splitlines()
    assert said == ["hint: There is no certificate yet, as on every new installation: the FTP server needs one for "
                    "FTPS only. Type its subject below and choose Make certificate.  A new key and a self-signed "
                    "certificate are made for the FTP server. It uses them from its next start.",
                    "box: The new certificate has been made."], said
    assert "CN = fresh.example.org" in subject_and_serial((home / "certificate" / "cert.pem").read_text())


def certificate_home(base, group):
    """The package's layout under |base|: the engine's home (root's, 0750)
    with cert.pem a link root made into certificate/, which the group may
    write (0770)."""
    home = base / "home"
    place = home / "certificate"
    place.mkdir(parents=True)
    home.chmod(0o750)
    place.chmod(0o770)
    os.chown(place, 0, group)
    (home / "cert.pem").symlink_to("certificate/cert.pem")
    return home, place


@pytest.mark.skipif(os.geteuid() != 0, reason="makes a local user and gives it files: needs root")
def test_a_link_a_member_plants_in_the_certificate_folder_is_neither_shown_nor_written(local_user, trusted_base):
    """A member of the administrators' group plants certificate/cert.pem as
    his link to a file of root's. The program, run as root, shows nothing of
    that file, refuses to make a certificate with the link's path, and the
    file stays as it was."""
    uid, gid = local_user
    home, place = certificate_home(trusted_base, gid)
    victim = trusted_base / "shadow"
    victim.write_text("root:secret:19000::::::\n")
    victim.chmod(0o600)
    (place / "cert.pem").symlink_to(victim)
    os.lchown(place / "cert.pem", uid, gid)

    boxes = make_cert_in_dialog(home, 2048, "attack.example.org", "Nobody")
    assert "box: The new certificate has been made." not in boxes
    named = f"the symbolic link {place / 'cert.pem'}, or a folder on the way to it"
    assert "The present certificate could not be read." in boxes and boxes.count(named) == 2, boxes
    assert "root:secret" not in boxes
    assert victim.read_text() == "root:secret:19000::::::\n"
    assert not (place / "cert0.pem").exists()


@pytest.mark.skipif(os.geteuid() != 0, reason="gives folders to a group: needs root")
def test_the_key_is_written_only_where_no_one_else_could_swap_it(local_user, trusted_base):
    """Root's own link leads cert.pem into a folder everyone may write: the
    key is not written there. The certificate's own folder, which the
    administrators' group may write, takes it."""
    uid, gid = local_user
    home, place = certificate_home(trusted_base, gid)
    open_folder = trusted_base / "open"
    open_folder.mkdir(mode=0o777)
    open_folder.chmod(0o777)
    (home / "cert.pem").unlink()
    (home / "cert.pem").symlink_to(open_folder / "cert.pem")
    boxes = make_cert_in_dialog(home, 2048, "swap.example.org", "Nobody")
    assert f"the key is not written in {open_folder}" in boxes, boxes
    assert not (open_folder / "cert.pem").exists()

    (home / "cert.pem").unlink()
    (home / "cert.pem").symlink_to("certificate/cert.pem")
    group = subprocess.run(["id", "-gn", str(uid)], capture_output=True, text=True, check=True).stdout.strip()
    done = subprocess.run(
        [os.environ["ZORA_ADMIN_DRIVER"], "make-cert", str(home), "2048", "shared.example.org", "Admins"],
        capture_output=True, text=True, timeout=DRIVER_TIMEOUT, env=dict(os.environ, ZORAD_ADMIN_GROUP=group))
    assert "box: The new certificate has been made." in done.stdout, done.stdout + done.stderr
    assert "CN = shared.example.org" in subject_and_serial((place / "cert.pem").read_text())
