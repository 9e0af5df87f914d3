"""What a newcomer does with the clients the README names, one after
another: lftp, curl, wget, Python's ftplib, tnftp and ncftp each list the
anonymous account's folder, then fetch README.txt there, each in a session
of its own: twelve connections in a few seconds. The end-to-end tests and
bench/client_connections.py run the same."""

import ftplib
import subprocess


def try_readme_clients(port, work, timeout):
    """Runs the twelve sessions against 127.0.0.1:|port|, the fetched files
    named after their clients in the folder |work| (ncftp's keeps its name,
    README.txt; wget's listing is index.html). Raises when one fails."""
    url = f"ftp://127.0.0.1:{port}"
    lftp = f"open -u anonymous,guest -p {port} 127.0.0.1"
    tnftp = ["tnftp", "-n", "127.0.0.1", str(port)]
    tnftp_login = "user anonymous guest\n"

    def ftplib_session(action):
        with ftplib.FTP() as ftp:
            ftp.connect("127.0.0.1", port, timeout=timeout)
            ftp.login()
            action(ftp)
            ftp.quit()

    def fetch(ftp):
        with open(work / "ftplib.txt", "wb") as out:
            ftp.retrbinary("RETR README.txt", out.write)

    sessions = [
        (["lftp", "-c", f"{lftp}; ls"], None),
        (["lftp", "-c", f"{lftp}; get README.txt -o {work}/lftp.txt"], None),
        (["curl", "-sS", f"{url}/"], None),
        (["curl", "-sS", "-o", f"{work}/curl.txt", f"{url}/README.txt"], None),
        (["wget", "-q", "-O", f"{work}/index.html", f"{url}/"], None),
        (["wget", "-q", "-O", f"{work}/wget.txt", f"{url}/README.txt"], None),
        (lambda: ftplib_session(lambda ftp: ftp.nlst()), None),
        (lambda: ftplib_session(fetch), None),
        (tnftp, tnftp_login + "ls\nquit\n"),
        (tnftp, tnftp_login + f"get README.txt {work}/tnftp.txt\nquit\n"),
        (["ncftpls", "-l", "-P", str(port), "ftp://127.0.0.1/"], None),
        (["ncftpget", "-P", str(port), "127.0.0.1", str(work), "/README.txt"], None),
    ]
    for command, script in sessions:
        if callable(command):
            command()
            continue
        done = subprocess.run(command, input=script, capture_output=True, text=True, timeout=timeout, cwd=work)
        if done.returncode != 0:
            raise RuntimeError(f"{command[0]} ended with {done.returncode}: {done.stdout}{done.stderr}")
