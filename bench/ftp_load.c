/* The benchmarks' FTP client: small, fast and the same for every server, so
 * that what is measured is the server and not the client (a client in
 * Python spends more processor time per file than the servers do).
 *
 *   ftp_load small PORT SESSIONS SECONDS FILES [tls]
 *       SESSIONS logged-in anonymous sessions, each a thread, download
 *       small/f<i>.bin (i below FILES) over and over for SECONDS, PASV and
 *       RETR per file; with "tls" the control connection is protected
 *       (AUTH TLS, or AUTH SSL where TLS is not known, then PBSZ 0 and
 *       PROT P) and every data connection makes a full
 *       handshake of its own (no session resumed). Prints files a second.
 *   ftp_load login PORT CLIENTS SECONDS
 *       CLIENTS threads connect, log in anonymously and QUIT, over and over
 *       for SECONDS. Prints logins a second.
 *   ftp_load list PORT FOLDER
 *       One session logs in, then times PASV, LIST FOLDER and the listing
 *       read to its end with the 226. Prints the milliseconds and the
 *       bytes listed.
 *
 * Every session logs in and is ready before the clock starts. A failure
 * ends the program with a message and status 1: a benchmark must not count
 * what was refused.
 *
 * Built by the benchmarks with: cc -O2 -pthread ftp_load.c -lssl -lcrypto
 */

#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static int g_port;
static int g_sessions;
static double g_seconds;
static int g_files;
static int g_tls;
static SSL_CTX* g_context;
static atomic_long g_count;
static atomic_int g_ready;
static atomic_int g_go;
static double g_deadline;

static double Now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static void Die(const char* format, ...) {
  va_list args;
  va_start(args, format);
  fprintf(stderr, "ftp_load: ");
  vfprintf(stderr, format, args);
  fprintf(stderr, "\n");
  va_end(args);
  exit(1);
}

/* A control connection: its socket, its TLS layer once protected, and the
 * bytes read but not yet taken as lines. */
typedef struct {
  int fd;
  SSL* ssl;
  char buffer[8192];
  size_t have;
} Control;

static int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Die("socket: %s", strerror(errno));
  struct sockaddr_in address = {0};
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr*)&address, sizeof address) != 0) Die("connect to %d: %s", port, strerror(errno));
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

static ssize_t Receive(Control* c, char* into, size_t size) {
  if (c->ssl) {
    int got = SSL_read(c->ssl, into, (int)size);
    return got > 0 ? got : (SSL_get_error(c->ssl, got) == SSL_ERROR_ZERO_RETURN ? 0 : -1);
  }
  return recv(c->fd, into, size, 0);
}

static void SendText(Control* c, const char* text) {
  size_t length = strlen(text);
  if (c->ssl) {
    if (SSL_write(c->ssl, text, (int)length) != (int)length) Die("TLS write failed");
    return;
  }
  if (send(c->fd, text, length, MSG_NOSIGNAL) != (ssize_t)length) Die("send: %s", strerror(errno));
}

/* The next reply's code, its last line in |line| when given; multi-line
 * replies are read to their end. */
static int ReadReply(Control* c, char* line, size_t lineSize) {
  char first[4] = {0};
  for (;;) {
    char* end;
    while ((end = memchr(c->buffer, '\n', c->have)) == NULL) {
      if (c->have == sizeof c->buffer) Die("reply line too long");
      ssize_t got = Receive(c, c->buffer + c->have, sizeof c->buffer - c->have);
      if (got <= 0) Die("control connection closed");
      c->have += (size_t)got;
    }
    size_t length = (size_t)(end - c->buffer) + 1;
    int last = length >= 4 && (first[0] == 0 || memcmp(first, c->buffer, 3) == 0) && c->buffer[3] == ' ';
    if (first[0] == 0) memcpy(first, c->buffer, 3);
    if (last && line) {
      size_t copy = length < lineSize ? length : lineSize - 1;
      memcpy(line, c->buffer, copy);
      line[copy] = 0;
    }
    memmove(c->buffer, c->buffer + length, c->have - length);
    c->have -= length;
    if (last) return atoi(first);
  }
}

static int Command(Control* c, const char* text, char* line, size_t lineSize) {
  SendText(c, text);
  return ReadReply(c, line, lineSize);
}

static void Expect(Control* c, const char* text, int wanted) {
  char line[512];
  int code = Command(c, text, line, sizeof line);
  if (code / 100 != wanted / 100) Die("%.*s answered %s", (int)strcspn(text, "\r"), text, line);
}

static SSL* Protect(int fd) {
  SSL* ssl = SSL_new(g_context);
  if (!ssl || SSL_set_fd(ssl, fd) != 1 || SSL_connect(ssl) != 1) Die("TLS handshake failed");
  return ssl;
}

static void Login(Control* c) {
  c->fd = Connect(g_port);
  c->ssl = NULL;
  c->have = 0;
  char line[512];
  if (ReadReply(c, line, sizeof line) != 220) Die("greeting: %s", line);
  if (g_tls) {
    /* The mechanism's older name where the newer one is not known, as
     * curl asks. */
    if (Command(c, "AUTH TLS\r\n", line, sizeof line) != 234) Expect(c, "AUTH SSL\r\n", 234);
    c->ssl = Protect(c->fd);
  }
  int code = Command(c, "USER anonymous\r\n", line, sizeof line);
  if (code == 331) code = Command(c, "PASS bench@\r\n", line, sizeof line);
  if (code != 230) Die("login: %s", line);
  if (g_tls) {
    Expect(c, "PBSZ 0\r\n", 200);
    Expect(c, "PROT P\r\n", 200);
  }
  Expect(c, "TYPE I\r\n", 200);
}

static void Logout(Control* c) {
  SendText(c, "QUIT\r\n");
  if (c->ssl) SSL_free(c->ssl);
  close(c->fd);
}

/* Opens the passive data connection a PASV reply offers. */
static int Passive(Control* c) {
  char line[512];
  if (Command(c, "PASV\r\n", line, sizeof line) != 227) Die("PASV: %s", line);
  char* open = strchr(line, '(');
  unsigned a, b, cc, d, high, low;
  if (!open || sscanf(open + 1, "%u,%u,%u,%u,%u,%u", &a, &b, &cc, &d, &high, &low) != 6) Die("PASV: %s", line);
  return Connect((int)(high * 256 + low));
}

/* Reads a data connection to its end; the bytes read. */
static size_t Drain(int fd, SSL* ssl) {
  char block[65536];
  size_t total = 0;
  for (;;) {
    ssize_t got = ssl ? SSL_read(ssl, block, sizeof block) : recv(fd, block, sizeof block, 0);
    if (got <= 0) break;
    total += (size_t)got;
  }
  return total;
}

/* One transfer: PASV, |command|, the data read to their end, the 226. */
static size_t Transfer(Control* c, const char* command) {
  int data = Passive(c);
  char line[512];
  int code = Command(c, command, line, sizeof line);
  if (code != 150 && code != 125) Die("%s: %s", command, line);
  SSL* ssl = c->ssl ? Protect(data) : NULL;
  size_t got = Drain(data, ssl);
  if (ssl) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  close(data);
  code = ReadReply(c, line, sizeof line);
  if (code != 226 && code != 250) Die("%s ended: %s", command, line);
  return got;
}

static void WaitForStart(void) {
  atomic_fetch_add(&g_ready, 1);
  while (!atomic_load(&g_go)) usleep(1000);
}

static void* SmallFiles(void* argument) {
  long index = (long)argument;
  Control c;
  Login(&c);
  WaitForStart();
  char command[128];
  for (long i = index; Now() < g_deadline; i += g_sessions) {
    snprintf(command, sizeof command, "RETR small/f%ld.bin\r\n", i % g_files);
    if (Transfer(&c, command) != 4096) Die("%s: not 4096 bytes", command);
    atomic_fetch_add(&g_count, 1);
  }
  Logout(&c);
  return NULL;
}

static void* Logins(void* argument) {
  (void)argument;
  WaitForStart();
  while (Now() < g_deadline) {
    Control c = {.fd = Connect(g_port)};
    char line[512];
    if (ReadReply(&c, line, sizeof line) != 220) Die("greeting: %s", line);
    int code = Command(&c, "USER anonymous\r\n", line, sizeof line);
    if (code == 331) code = Command(&c, "PASS bench@\r\n", line, sizeof line);
    if (code != 230) Die("login: %s", line);
    if (Command(&c, "QUIT\r\n", line, sizeof line) != 221) Die("QUIT: %s", line);
    close(c.fd);
    atomic_fetch_add(&g_count, 1);
  }
  return NULL;
}

/* Runs |body| in |threads| threads once all are ready; the count a second. */
static double RunThreads(int threads, void* (*body)(void*)) {
  pthread_t* ids = calloc((size_t)threads, sizeof *ids);
  g_deadline = 1e300;
  for (long i = 0; i < threads; ++i) {
    if (pthread_create(&ids[i], NULL, body, (void*)i) != 0) Die("pthread_create failed");
  }
  while (atomic_load(&g_ready) < threads) usleep(1000);
  double start = Now();
  g_deadline = start + g_seconds;
  atomic_store(&g_go, 1);
  for (int i = 0; i < threads; ++i) pthread_join(ids[i], NULL);
  double elapsed = Now() - start;
  free(ids);
  return (double)atomic_load(&g_count) / elapsed;
}

static void UseTls(void) {
  g_tls = 1;
  g_context = SSL_CTX_new(TLS_client_method());
  if (!g_context) Die("no TLS context");
  SSL_CTX_set_verify(g_context, SSL_VERIFY_NONE, NULL);
  /* A full handshake every time: nothing kept to resume. */
  SSL_CTX_set_session_cache_mode(g_context, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(g_context, SSL_OP_NO_TICKET);
}

int main(int argc, char** argv) {
  if (argc < 3) Die("usage: ftp_load small|login|list PORT ...");
  g_port = atoi(argv[2]);
  if (strcmp(argv[1], "small") == 0 && argc >= 6) {
    g_sessions = atoi(argv[3]);
    g_seconds = atof(argv[4]);
    g_files = atoi(argv[5]);
    if (argc > 6 && strcmp(argv[6], "tls") == 0) UseTls();
    printf("%.1f\n", RunThreads(g_sessions, SmallFiles));
    return 0;
  }
  if (strcmp(argv[1], "login") == 0 && argc >= 5) {
    g_seconds = atof(argv[4]);
    printf("%.1f\n", RunThreads(atoi(argv[3]), Logins));
    return 0;
  }
  if (strcmp(argv[1], "list") == 0 && argc >= 4) {
    Control c;
    Login(&c);
    char command[1024];
    snprintf(command, sizeof command, "LIST %s\r\n", argv[3]);
    double start = Now();
    size_t bytes = Transfer(&c, command);
    double elapsed = Now() - start;
    Logout(&c);
    printf("%.3f %zu\n", elapsed * 1000, bytes);
    return 0;
  }
  Die("usage: ftp_load small|login|list PORT ...");
}
