#pragma once

// CDTP::Transfer, one run of the data connection's transfer machine (the
// contract is CDTP's, dtp.h): it opens the file, then connects or accepts,
// moves the bytes chunk by chunk at the user's pace, and reports to its CDTP,
// which it keeps alive until it has ended. Only dtp.cpp makes one.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/transfer/dtp.h"
#include "engine/transfer/dtp_tls_channel.h"
#include "platform/files/open_file_table.h"
#include "platform/files/resolved_access.h"

namespace ZORAD {

// One run of the transfer machine: its data socket, its file and its
// timers. Lives on the owner's strand; ended once by Finish or Abort.
class CDTP::Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  using Clock = std::chrono::steady_clock;
  using tcp = asio::ip::tcp;

  Transfer(std::shared_ptr<CDTP> owner, Start start);
  ~Transfer() { CloseFile(); }

  bool Ended() const { return ended_.load(); }
  // True for the caller that ends the run.
  bool MarkEnded() { return !ended_.exchange(true); }

  void Prepare(Setup setup);
  // Takes the file's share in the table on the caller's thread, so that
  // the command's preliminary reply, sent once the transfer has begun,
  // comes after the file is held: a client told "150" of a download knows
  // that no STOR can empty the file under it. A share not free now is
  // asked for again as the run opens the file.
  void HoldFile();
  void Run();

  // Closes everything the run holds, after taking back what an upload
  // that ended with |result| wrote when it was asked to; on the strand.
  void Close(Result result);

  // A listing's builder stops reading a directory nobody will receive.
  void CancelStream();

 private:
  template <class Body>
  void Guarded(unsigned entry, Body body);
  void ReportException(unsigned entry, unsigned category, unsigned code);
  void End(Result result) { owner_->Finish(shared_from_this(), result, start_.kind); }
  void Fail(Error error, int systemError, Result result);

  // --- Files -------------------------------------------------------------

  bool OpenFile();
  bool OpenForReading();
  bool OpenForWriting();

  // Opens the transfer's file with |flags| into file_: 0, or the error
  // that refused it (EISDIR for a folder, EINVAL for anything else but a
  // regular file). This runs on an I/O thread, and opening a named pipe
  // (or a device) waits for another process: platform::files::
  // OpenRegularFile refuses them before a byte moves. The path is the
  // resolved one the rights were judged on, reached without following
  // anything: a folder swapped for a link since is refused.
  int OpenRegularFile(int flags, struct stat& info);
  // The file in opened_ becomes the transfer's, blocking, with |flags| as
  // its status flags: 0 or the error.
  int TakeOpenedFile(int flags, struct stat& info);
  // Opens an upload's file, making it when missing: created_ tells which.
  int OpenUploadFile(struct stat& info);
  void CloseFile();

  // An upload that did not end cleanly: its own file removed, or the file
  // it wrote on cut back to the size it had (PartialUpload::kTakeBack).
  // Tells the owner how many bytes went.
  void TakeBackUpload();
  // The file at the path is still the one this run has open.
  bool PathStillNamesFile() const;

  // --- The data connection -----------------------------------------------

  void Connect();
  // The connect time-out starts when the transfer first waits for its
  // data connection.
  void ArmConnectTimer();
  // Takes the client's connection when it is there already; else waits
  // for it through the reactor.
  void AcceptNext();
  void AwaitConnection();

  // A refused peer is reset and the wait goes on for the client.
  void Admit(platform::files::Descriptor peer, const Address& from);
  void Connected();

  // The data socket's descriptor, whether the reactor has it yet or not.
  int DataSocket() { return data_.valid() ? data_.get() : socket_.native_handle(); }
  // Hands an accepted data socket to the reactor before the first wait on
  // it (with keep-alive: a connection that waits may go quiet); false when
  // the reactor could not take it.
  bool AdoptDataSocket();

  // --- TLS -------------------------------------------------------------------

  using TlsOutcome = CDtpTlsChannel::Outcome;

  // A channel handler that runs |step| on this run unless it has ended.
  CDtpTlsChannel::Handler TlsStep(void (Transfer::*step)(TlsOutcome, size_t));

  // The client speaks first; the transfer's steps begin once the session
  // is up, and its clock with them.
  void StartTls();
  void OnTlsHandshake(TlsOutcome outcome, size_t);
  void OnTlsSent(TlsOutcome outcome, size_t bytes);
  void OnTlsReceived(TlsOutcome outcome, size_t bytes);

  // Everything was written: as with a clear transfer, a peer that left
  // right after the last byte does not fail it.
  void OnTlsClosed(TlsOutcome outcome, size_t);

  // A session that failed: the peer went away (a close before the
  // transfer's end is not a clean one), the socket failed, or TLS did.
  void EndTls(TlsOutcome outcome);

  // Everything of a listing or download is out: a protected one ends its
  // session with a close-notify first.
  void SendingDone();

  // --- Steps ---------------------------------------------------------------

  void Next();

  // Every wait for the peer ends the run of chunks on this thread and
  // restarts the inactivity clock.
  void AwaitPeer();

  // The inactivity timer runs to a deadline that every step moves on. It
  // is started once and only re-armed when it wakes before the deadline: a
  // fast transfer would otherwise cancel and queue a timer wait per chunk,
  // and every cancelled wait is a handler some other thread has to run.
  void ArmIdleTimer();

  // A pause for the speed limit is not inactivity.
  void SuspendIdleTimer() { idleDeadline_ = Clock::time_point::max(); }
  void WaitForIdleDeadline();
  void SendListChunk();

  // The listing is still being read from the disk: the client is not idle,
  // so the inactivity clock stops until more text is there.
  void AwaitStream();
  void SendFileChunk();

  // TLS cannot use sendfile: the chunk is read here and encrypted.
  void EncryptFileChunk();

  // sendfile(2) until the chunk is out or the socket is full; then wait for
  // the socket to take more.
  void PumpFile();
  void AwaitWritable();
  void ReceiveChunk();

  // The block is judged (size, quota) before it is written, and counted
  // once it is.
  void Received(size_t count);
  // Writes the received block at the position; the bytes written, with
  // |error| set when not all of them were.
  size_t WriteBlock(size_t count, int& error);
  void Completed(uint64_t count);

  // Counts bytes moved and asks the owner whether to go on.
  Verdict Count(uint64_t count);

  // --- A download's count ----------------------------------------------------
  // A download's bytes count as they leave, not as the socket takes them:
  // the kernel takes a slow client's bytes in bursts of a large part of its
  // send buffer, many seconds apart, and the live figures would stand
  // still in between. What the socket (and the TLS channel) still holds of
  // what was handed to it counts once it has gone; the rest counts when
  // the whole file is out. One system call per count, none per byte.
  uint64_t Uncounted() const { return handed_ - counted_; }
  Verdict CountGone();
  Verdict CountRest();
  Verdict CountDownload(uint64_t count);
  // Bytes waiting to leave are counted every kCountPeriodMs until none is
  // left, so the figures move with a slow client between the socket's
  // bursts.
  void ArmCountTimer();
  uint64_t Queued();

  // Goes on with the next step, after a pause when the window is ahead of
  // the limit. Every chunk is held to its window's pace, not only the one
  // that fills the window: a window of several chunks is spread over its
  // second, so the last chunk of a transfer, which ends without a pause,
  // is a small part of it and the transfer as a whole keeps the rate.
  // A few chunks follow each other on this thread, which keeps a fast
  // download on one core instead of handing every chunk to another thread;
  // then the next step goes through the strand's queue, so a socket that is
  // never full neither deepens the stack without bound nor keeps the
  // thread from other connections.
  void Pace();

  // A window that carried the limit starts anew after its pause.
  void PauseFor(uint64_t delay, bool windowFull);
  void StartWindow();

  std::shared_ptr<CDTP> owner_;
  const Start start_;
  std::atomic<bool> ended_{false};
  Mode mode_ = Mode::kActive;
  Address target_;
  platform::files::Descriptor listener_;  // passive, until it has to be waited for
  tcp::acceptor acceptor_;                // passive: the listener, once waited for
  uint64_t restart_ = 0;
  bool ssl_ = false;
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> sslContext_{nullptr, SSL_CTX_free};
  std::string requiredSession_;
  std::shared_ptr<CDtpTlsChannel> tls_;
  bool lingerTls_ = false;
  Settings settings_;  // only its time-outs: the speed limits are the owner's

  // An accepted data connection stays a plain non-blocking descriptor
  // (data_) until the transfer has to wait on it; socket_ holds it from then
  // on, and holds an active one from its connect.
  platform::files::Descriptor data_;
  tcp::socket socket_;
  tcp::endpoint peer_;  // passive, waited for: the accepted connection's peer
  asio::steady_timer connectTimer_;
  asio::steady_timer throttleTimer_;
  asio::steady_timer idleTimer_;
  asio::steady_timer countTimer_;
  Clock::time_point idleDeadline_;
  bool idleTimerWaiting_ = false;
  bool countTimerWaiting_ = false;
  bool connectTimerArmed_ = false;
  bool connected_ = false;
  unsigned chunksThisTurn_ = 0;

  platform::files::Descriptor file_;
  platform::files::RegularFile opened_;  // a download's file as its starter opened it
  platform::files::FileLease lease_;
  // An upload's file as it was found: made by this run, emptied by it, and
  // the size it is cut back to when the upload is taken back.
  bool created_ = false;
  bool emptied_ = false;
  uint64_t startSize_ = 0;
  uint64_t total_ = 0;
  uint64_t position_ = 0;
  uint64_t chunkSize_ = 0;
  uint64_t chunkLeft_ = 0;
  uint64_t windowBytes_ = 0;
  // A download's bytes handed to the socket (or the TLS channel), and
  // those counted.
  uint64_t handed_ = 0;
  uint64_t counted_ = 0;
  Clock::time_point started_;
  Clock::time_point windowStart_;
};

// Addresses of the data connection: IPv4, host byte order.
inline CDTP::Address ToAddress(const asio::ip::tcp::endpoint& endpoint) {
  return CDTP::Address{endpoint.address().to_v4().to_uint(), endpoint.port()};
}

inline asio::ip::tcp::endpoint ToEndpoint(const CDTP::Address& address) {
  return asio::ip::tcp::endpoint(asio::ip::address_v4(address.ip), address.port);
}

inline sockaddr_in ToSocketAddress(const CDTP::Address& address) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_addr.s_addr = htonl(address.ip);
  socketAddress.sin_port = htons(address.port);
  return socketAddress;
}

inline CDTP::Address FromSocketAddress(const sockaddr_in& socketAddress) {
  return CDTP::Address{ntohl(socketAddress.sin_addr.s_addr), ntohs(socketAddress.sin_port)};
}

}  // namespace ZORAD
