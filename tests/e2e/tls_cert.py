"""cert.pem for end-to-end tests, made with the recipe of the README
("FTPS certificate"): a self-signed certificate and its private key,
encrypted under the pass phrase. Generated at test time; no key is kept in
the repository."""

import os
import shutil
import subprocess
from pathlib import Path

DEFAULT_PASS_PHRASE = "quindlex"


def make_cert_pem(folder, pass_phrase=DEFAULT_PASS_PHRASE, common_name="zora-e2e", bits=2048):
    """Writes cert.pem (key first, then certificate, mode 0600) into
    |folder| and returns its Path."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    key, crt = folder / "cert.key", folder / "cert.crt"
    old_umask = os.umask(0o077)
    try:
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", f"rsa:{bits}", "-sha256", "-days", "3650",
             "-subj", f"/CN={common_name}", "-passout", f"pass:{pass_phrase}",
             "-keyout", str(key), "-out", str(crt)],
            check=True, capture_output=True, timeout=60)
        pem = folder / "cert.pem"
        pem.write_bytes(key.read_bytes() + crt.read_bytes())
    finally:
        os.umask(old_umask)
        for part in (key, crt):
            part.unlink(missing_ok=True)
    return pem


def install_cert_pem(source, home):
    """Copies a cert.pem made by make_cert_pem into an engine home."""
    target = Path(home) / "cert.pem"
    shutil.copyfile(source, target)
    target.chmod(0o600)
    return target


def certificate_pem(cert_pem):
    """The certificate block of a cert.pem, as text."""
    text = Path(cert_pem).read_text()
    start = text.index("-----BEGIN CERTIFICATE-----")
    end = text.index("-----END CERTIFICATE-----") + len("-----END CERTIFICATE-----")
    return text[start:end] + "\n"
