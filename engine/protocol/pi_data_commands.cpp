// The control connection's data commands: PORT and PASV choose the data
// address; LIST, NLST, RETR, STOR and APPE start a transfer on the data
// connection (CDTP); the data connection's callbacks come back here for
// decisions (FXP, credit, size and quota) and with the end of a transfer,
// which becomes the transfer reply: kClosingData only for a clean end, else
// kTransferAborted (or the reply a callback prepared), and only a clean end
// is counted.
//
// Threads: the command handlers run on the connection's strand; the
// callbacks on the data connection's strand, touching only the transfer
// state under transferMutex_, the session (its own lock) and the account
// (its own lock); the completion moves to the connection's strand before it
// touches the state or sends. Listings (and STAT with a path) read the disk
// on the blocking pool; a cached text is taken on the strand.

#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <new>

#include "engine/base/blocking_pool.h"
#include "engine/base/ipv4_text.h"
#include "engine/base/log_text.h"
#include "engine/base/log_writer.h"
#include "engine/base/pasv_resolver.h"
#include "engine/config/passive_mode.h"
#include "engine/config/reply.h"
#include "engine/config/reply_texts.h"
#include "engine/config/server_conf.h"
#include "engine/config/shortage.h"
#include "engine/config/traffic_control.h"
#include "engine/config/user_conf.h"
#include "engine/files/listing_build.h"
#include "engine/files/listing_pump.h"
#include "engine/files/listing_stream.h"
#include "engine/protocol/pi.h"
#include "engine/session/command_args.h"
#include "engine/state/dir_cache.h"
#include "engine/transfer/dtp.h"

namespace ZORAD {

namespace {

constexpr int kPassiveAttempts = 50;
constexpr uint16_t kLowestActivePort = 1024;

std::string ParentDirectory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// --- PORT and PASV -----------------------------------------------------------------

void CPI::OnPort() {
  uint32_t ip = 0;
  uint16_t port = 0;
  if (!ParsePortArgument(argument_, ip, port)) {
    SyntaxError();
    return;
  }
  // Any address is taken here; a foreign one is refused when connecting.
  dtp_->SetDataAddress(CDTP::Mode::kActive, CDTP::Address{ip, port});
  reply_ = Reply(ReplyCode::kOkay, kTextPortOk);
}

void CPI::OnPasv() {
  const auto settings = env_.configuration->Settings();
  CPassiveMode& passive = *settings->passiveMode;
  const uint32_t localIp = channel_.LocalAddress();
  const uint32_t bindIp = passive.GetIp() != 0 ? ntohl(passive.GetIp()) : localIp;
  std::optional<CDTP::Address> bound;
  int error = 0;
  for (int attempt = 0; attempt < kPassiveAttempts && !bound; ++attempt) {
    bound = dtp_->SetDataAddress(CDTP::Mode::kPassive, CDTP::Address{bindIp, passive.NextPort()}, &error);
    // Another port will not help a process out of descriptors or memory.
    if (!bound && ShortageOf(error) != Shortage::kNone) {
      TellShortage("passive data connections refused", error);
      reply_ = ShortageReply(error);
      return;
    }
  }
  if (!bound) {
    reply_ = Reply(ReplyCode::kFileUnavailable, kTextNoPassivePort);
    return;
  }
  // Clients inside the local network, and loopback clients, are told the
  // local address; others the outside address when one is known.
  uint32_t announced = bound->ip;
  const uint32_t outside = GetPasvAddress();
  const bool loopbackClient = (ntohl(peerAddress_) >> 24) == 127;
  if (outside != 0 && !passive.IsIgnoreOutClient(peerAddress_) && !loopbackClient) announced = ntohl(outside);
  reply_ = Reply(ReplyCode::kEnteringPassive, kTextPassive, {{"$(PASVIP)", FormatPasvAddress(announced, bound->port)}});
}

// --- Starting transfers ------------------------------------------------------------

void CPI::BeginTransfer(CDTP::Kind kind, const std::string& path, uint64_t uploadSize, bool appends) {
  std::lock_guard<std::mutex> hold(transferMutex_);
  transferKind_ = kind;
  transferPath_ = path;
  uploadSize_ = uploadSize;
  uploadAppends_ = appends;
  reservedQuota_ = 0;
  pendingTransferError_.clear();
}

bool CPI::OnList() { return StartListing(CFileCmd::ListingUse::kList); }

bool CPI::OnNlst() { return StartListing(CFileCmd::ListingUse::kNames); }

// The listing reads the disk: its checks and its pieces are made on the
// blocking pool while the command waits; the preliminary reply goes out
// once the checks pass, and the data follow as they are made. A big
// directory goes to the long lane, so that small listings and logins never
// wait behind it.
bool CPI::StartListing(CFileCmd::ListingUse use) {
  replyDeferred_ = true;
  // A directory listed again while its text is cached needs no disk and
  // no trip to the blocking pool.
  ListingOutcome cached;
  const CFileCmd::ListingSize size = fileCmd_.PlanListing(argument_, use, cached.reply, cached.listing);
  if (size == CFileCmd::ListingSize::kCached) {
    cached.started = true;
    OnListingMade(std::move(cached));
    return true;
  }
  if (!OpenListingOnPool(use, size)) RefuseListing();
  return true;
}

bool CPI::OpenListingOnPool(CFileCmd::ListingUse use, CFileCmd::ListingSize size) {
  const BlockingLane lane = size == CFileCmd::ListingSize::kLarge ? BlockingLane::kLong : BlockingLane::kQuick;
  const JobOwner owner = Owner();
  auto self = shared_from_this();
  // What carries the outcome back is made here, where running out of
  // memory is answered; the pool thread only fills it and posts it, and a
  // post that fails for want of memory is tried again.
  auto made = std::make_shared<ListingOutcome>();
  auto open = [self, use, owner, made, argument = argument_] {
    std::unique_ptr<CListingBuild> build;
    try {
      made->started = self->fileCmd_.OpenListing(argument, use, made->reply, made->listing, build);
      if (build) made->stream = std::make_shared<CListingStream>();
    } catch (...) {
      // The command is refused (with the reason when memory ran out); the
      // session goes on.
      *made = FailedListing(std::current_exception());
      build.reset();
    }
    std::shared_ptr<CListingStream> stream = made->stream;
    // The text is moved, never copied, on its way to the reader.
    PostDespiteShortage([&] {
      self->RunOnStrandGuarded([use, made](CPI& pi) {
        if (use == CFileCmd::ListingUse::kStatus) return pi.OnStatusMade(std::move(*made));
        pi.OnListingMade(std::move(*made));
      });
    });
    if (!build) return;
    try {
      self->PumpListing(std::move(build), stream, owner);
    } catch (...) {
      // The reader was handed the stream already: it must hear that no
      // piece will come (memory ran out before the pump began).
      stream->Fail();
      throw;
    }
  };
  return env_.blocking->Post(lane, std::move(open), owner);
}

// The first pieces on this pool thread, the rest on the long lane, each
// queued as the client's work.
void CPI::PumpListing(std::unique_ptr<CListingBuild> build, std::shared_ptr<CListingStream> stream,
                      const JobOwner& owner) {
  CBlockingPool* pool = env_.blocking;
  CListingPump::Start(std::move(build), std::move(stream), pool->StopFor(owner),
                      [pool, owner](std::function<void()> step) {
                        return pool->Post(BlockingLane::kLong, std::move(step), owner);
                      });
}

// A listing whose making threw: refused as one that could not start, with
// the reason when memory ran out; nobody is left waiting for it.
CPI::ListingOutcome CPI::FailedListing(std::exception_ptr failure) noexcept {
  ListingOutcome failed;
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    failed.failure = ENOMEM;
  } catch (...) {
    failed.failure = -1;
  }
  return failed;
}

// Overloaded: the listing fails at once as a transfer that could not start,
// rather than waiting without limit.
void CPI::RefuseListing() {
  ListingOutcome refused;
  refused.reply = Reply(ReplyCode::kTransferAborted, kTextTransferFailed);
  OnListingMade(std::move(refused));
}

void CPI::OnListingMade(ListingOutcome outcome) {
  if (closing_) {
    if (outcome.stream) outcome.stream->Cancel();
    return;
  }
  reply_ = outcome.reply;
  if (outcome.failure != 0) {
    reply_ = outcome.failure == ENOMEM ? ShortageReply(ENOMEM)
                                       : Reply(ReplyCode::kTransferAborted, kTextTransferFailed);
  }
  if (!outcome.started) {
    State expected = State::kTransfer;
    state_.compare_exchange_strong(expected, State::kLoggedIn);
    SendReply();
    return;
  }
  BeginTransfer(CDTP::Kind::kListing, {}, 0);
  SendReply();
  PrepareDataProtection();
  if (outcome.stream) return dtp_->SendList(std::move(outcome.stream));
  dtp_->SendList(std::move(outcome.listing));
}

// --- STAT with a path ----------------------------------------------------------------

void CPI::OnStat() {
  if (argument_.empty()) {
    reply_ = Reply(ReplyCode::kOkay, "No status information.");
    return;
  }
  replyDeferred_ = true;
  ListingOutcome cached;
  const CFileCmd::ListingSize size =
      fileCmd_.PlanListing(argument_, CFileCmd::ListingUse::kStatus, cached.reply, cached.listing);
  if (size == CFileCmd::ListingSize::kCached) {
    cached.started = true;
    OnStatusMade(std::move(cached));
    return;
  }
  if (OpenListingOnPool(CFileCmd::ListingUse::kStatus, size)) return;
  replyDeferred_ = false;
  reply_ = fileCmd_.StatusRefusal(argument_);
}

void CPI::OnStatusMade(ListingOutcome outcome) {
  if (closing_) {
    if (outcome.stream) outcome.stream->Cancel();
    return;
  }
  if (outcome.failure != 0) {
    reply_ = outcome.failure == ENOMEM ? ShortageReply(ENOMEM) : Reply(ReplyCode::kLocalError, kTextFailed);
    return SendReply();
  }
  if (!outcome.started) {
    reply_ = std::move(outcome.reply);
    return SendReply();
  }
  if (!outcome.stream) {
    reply_ = outcome.reply + outcome.listing + "\r\n" + CFileCmd::StatusEnd();
    return SendReply();
  }
  statusStream_ = std::move(outcome.stream);
  channel_.Send(std::move(outcome.reply), false);
  SendStatusPart();
}

void CPI::SendStatusPart() {
  if (closing_ || !statusStream_) return;
  const CListingStream::Piece piece = statusStream_->Take(CListingBuild::kPieceBytes);
  switch (piece.state) {
    case CListingStream::State::kText:
      return channel_.SendPart(std::string(piece.data, piece.size));
    case CListingStream::State::kWaiting:
      return statusStream_->WhenReady(
          [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->RunOnStrandGuarded([](CPI& pi) { pi.SendStatusPart(); });
          });
    case CListingStream::State::kFailed:
      // A cut listing must not pass for a whole one: the reply cannot be
      // ended, so the connection is.
      statusStream_.reset();
      return Close();
    case CListingStream::State::kEnded:
      break;
  }
  statusStream_.reset();
  channel_.Send("\r\n", false);
  reply_ = CFileCmd::StatusEnd();
  SendReply();
}

bool CPI::OnRetr() {
  std::string path;
  platform::files::RegularFile opened;
  if (!fileCmd_.Retr(argument_, reply_, path, &opened)) return false;
  const std::string preliminary = reply_;
  if (!env_.configuration->Settings()->trafficControl->IsOutboundAllowed(path)) {
    reply_ = Reply(ReplyCode::kFileUnavailable, kTextTrafficRefused);
    return false;
  }
  reply_ = preliminary;
  BeginTransfer(CDTP::Kind::kDownload, path, 0);
  PrepareDataProtection();
  dtp_->SendFile(path, std::move(opened));
  return true;
}

bool CPI::OnStor() { return StartUpload(false); }

bool CPI::OnAppe() { return StartUpload(true); }

bool CPI::StartUpload(bool append) {
  std::string path;
  if (!(append ? fileCmd_.Appe(argument_, reply_, path) : fileCmd_.Stor(argument_, reply_, path))) return false;
  const std::string preliminary = reply_;
  if (!env_.configuration->Settings()->trafficControl->IsInboundAllowed(path)) {
    reply_ = Reply(ReplyCode::kFileUnavailable, kTextTrafficRefused);
    return false;
  }
  if (!user_->IsUploadAllowed(LastComponent(path))) {
    reply_ = Reply(ReplyCode::kFileUnavailable, kTextUploadRefused, {{"$(FILE)", argument_}});
    return false;
  }
  reply_ = preliminary;
  // The size so far is the file's as the transfer opens it (APPE), or the
  // restart offset it is written from (REST before STOR); what the file's
  // opening changes (a STOR emptying it) is told when it has happened
  // (OnFileOpened).
  BeginTransfer(CDTP::Kind::kUpload, path, append ? 0 : dtp_->GetRestartOffset(), append);
  PrepareDataProtection();
  dtp_->ReceiveFile(path, append,
                    user_->DeletePartialFile() ? CDTP::PartialUpload::kTakeBack : CDTP::PartialUpload::kKeep);
  return true;
}

// --- Callbacks of the data connection --------------------------------------------

void CPI::WireDataConnection() {
  std::weak_ptr<CPI> weak = weak_from_this();
  CDTP::Callbacks callbacks;
  callbacks.accepted = [weak](const CDTP::Address& peer, const CDTP::Address&) {
    auto self = weak.lock();
    return self ? self->OnDataPeer(peer.ip, peer.port, false) : CDTP::Verdict::kRefuse;
  };
  callbacks.connect = [weak](const CDTP::Address& target) {
    auto self = weak.lock();
    return self ? self->OnDataPeer(target.ip, target.port, true) : CDTP::Verdict::kRefuse;
  };
  callbacks.checkCredit = [weak](CDTP::Kind kind, uint32_t size) {
    auto self = weak.lock();
    return self ? self->OnCheckCredit(kind, size) : CDTP::Verdict::kRefuse;
  };
  callbacks.progress = [weak](CDTP::Kind kind, int code, uint32_t bytes) {
    auto self = weak.lock();
    return self ? self->OnTransferProgress(kind, code, bytes) : CDTP::Verdict::kRefuse;
  };
  callbacks.error = [weak](CDTP::Kind kind, CDTP::Error error, int detail) {
    if (auto self = weak.lock()) self->OnTransferError(kind, error, detail);
  };
  callbacks.opened = [weak](CDTP::Kind kind, const CDTP::OpenedFile& file) {
    if (auto self = weak.lock()) self->OnFileOpened(kind, file);
  };
  callbacks.complete = [weak](CDTP::Result result, CDTP::Kind) {
    if (auto self = weak.lock()) {
      const TransferEnd end{result, self->dtp_->GetBytesTransferred(), self->dtp_->GetElapsedMs(),
                            self->dtp_->GetBytesTakenBack()};
      self->RunOnStrandGuarded([end](CPI& pi) { pi.OnTransferComplete(end); });
    }
  };
  dtp_->Wire(std::move(callbacks));
}

// Data peers other than the client are refused unless FXP is on, with the
// server-to-server reply; an active connection never goes to a privileged
// port, which ends the transfer as any refused data connection does.
CDTP::Verdict CPI::OnDataPeer(uint32_t ip, uint16_t port, bool active) {
  std::lock_guard<std::mutex> hold(transferMutex_);
  pendingTransferError_.clear();
  const bool fxp = env_.configuration->Settings()->fxpEnable;
  const bool client = ip == ntohl(peerAddress_);
  if (!fxp && !client) {
    pendingTransferError_ = Reply(ReplyCode::kCannotOpenData, kTextForeignDataPeer);
    return CDTP::Verdict::kRefuse;
  }
  return active && port < kLowestActivePort ? CDTP::Verdict::kRefuse : CDTP::Verdict::kProceed;
}

// A download's chunk against the credit; an upload's block, before it is
// written, against the size limit and the disk quota, whose room it takes
// until the block is counted.
CDTP::Verdict CPI::OnCheckCredit(CDTP::Kind kind, uint32_t size) {
  std::lock_guard<std::mutex> hold(transferMutex_);
  pendingTransferError_.clear();
  if (kind != CDTP::Kind::kUpload) {
    return session_.CheckCredit(size, pendingTransferError_) != 0 ? CDTP::Verdict::kRefuse : CDTP::Verdict::kProceed;
  }
  const uint64_t maximum = user_ != nullptr ? user_->GetMaxUploadFileSize() : 0;
  if (maximum != 0 && uploadSize_ + size >= maximum) {
    pendingTransferError_ = Reply(ReplyCode::kTransferAborted, kTextUploadTooLarge);
    return CDTP::Verdict::kRefuse;
  }
  if (session_.ReserveUploadQuota(size, pendingTransferError_) != 0) return CDTP::Verdict::kRefuse;
  reservedQuota_ += size;
  return CDTP::Verdict::kProceed;
}

CDTP::Verdict CPI::OnTransferProgress(CDTP::Kind kind, int code, uint32_t bytes) {
  std::lock_guard<std::mutex> hold(transferMutex_);
  if (code != 0) return CDTP::Verdict::kProceed;
  // A download's last bytes may count after the chunk its credit refused:
  // the refusal stays the reply.
  if (kind == CDTP::Kind::kDownload) {
    session_.AddDownloadBytes(bytes);
    return CDTP::Verdict::kProceed;
  }
  if (kind != CDTP::Kind::kUpload) return CDTP::Verdict::kProceed;
  // The block is in the file: what of its room it did not fill goes back.
  uploadSize_ += bytes;
  session_.AddUploadBytes(bytes);
  GiveBackReservedQuota(bytes);
  return CDTP::Verdict::kProceed;
}

void CPI::GiveBackReservedQuota(uint64_t used) {
  const uint64_t unused = reservedQuota_ > used ? reservedQuota_ - used : 0;
  reservedQuota_ = 0;
  if (unused != 0) session_.GiveBackQuota(unused);
}

// The file is open (and a replaced one emptied): the transfer has begun on
// disk, and a STOR over a file has deleted what it held.
void CPI::OnFileOpened(CDTP::Kind kind, const CDTP::OpenedFile& file) {
  std::string path;
  {
    std::lock_guard<std::mutex> hold(transferMutex_);
    path = transferPath_;
    if (kind == CDTP::Kind::kUpload && uploadAppends_) uploadSize_ = file.size;
  }
  if (kind == CDTP::Kind::kDownload) {
    session_.OnBeginSend(path);
    return;
  }
  if (file.emptied) session_.OnFileDeleted(path, file.size);
  session_.OnBeginRecv(path);
}

// A file that could not be opened or written for want of disk, memory or
// descriptors, or a data connection that could not be made for want of
// them, answers with that reason, and ftpd.log names it.
void CPI::OnTransferError(CDTP::Kind kind, CDTP::Error error, int detail) {
  if (error == CDTP::Error::kTlsNotResumed || error == CDTP::Error::kTlsForeignSession) {
    RefuseUnresumedDataConnection(error == CDTP::Error::kTlsForeignSession);
    return;
  }
  const bool system = error != CDTP::Error::kStart && error != CDTP::Error::kOutOfMemory &&
                      error != CDTP::Error::kException;
  const int reason = error == CDTP::Error::kOutOfMemory ? ENOMEM : system ? detail : 0;
  const std::string reply = ShortageReply(reason);
  if (reply.empty()) return;
  std::string path;
  {
    std::lock_guard<std::mutex> hold(transferMutex_);
    if (pendingTransferError_.empty()) pendingTransferError_ = reply;
    path = transferPath_;
  }
  const char* what = kind == CDTP::Kind::kUpload ? "upload of " : "download of ";
  TellShortage(path.empty() ? std::string("a listing stopped") : what + EscapeLogText(path) + " stopped", reason);
}

// <ssl_reuse>1: the client is told why its transfer got nothing, and so is
// the administrator, in ftpd.log, where a setting that refuses clients
// must show. Each client address has its own share of the log
// (log_writer.h), so one client's refusals hide no other's.
void CPI::RefuseUnresumedDataConnection(bool foreignSession) {
  std::string name;
  {
    std::lock_guard<std::mutex> hold(infoMutex_);
    name = userName_;
  }
  const std::string client = FormatDottedAddress(peerAddress_);
  ErrorLogLine("TLS data connection refused: client " + client + ", connection " + std::to_string(id_) + " (" +
                   EscapeLogText(name) + "): " +
                   (foreignSession ? "it resumed the TLS session of another control connection"
                                   : "it made a new TLS session instead of resuming its control connection's") +
                   ", and <ssl_reuse>1</ssl_reuse> requires its own",
               {"TLS data connections of " + client, platform::log::LineKind::kOrdinary});
  std::lock_guard<std::mutex> hold(transferMutex_);
  if (pendingTransferError_.empty()) {
    pendingTransferError_ = Reply(ReplyCode::kCannotOpenData,
                                  "Data connection refused: it must resume this control connection's TLS session.");
  }
}

// On the strand: the transfer reply, the accounting of a clean end, the
// failed-upload handling of any other end. The data connection has closed
// the file, and taken back what a failed upload wrote, before it reports.
void CPI::OnTransferComplete(const TransferEnd& end) {
  std::string pending;
  CDTP::Kind kind = CDTP::Kind::kIdle;
  std::string path;
  {
    std::lock_guard<std::mutex> hold(transferMutex_);
    pending.swap(pendingTransferError_);
    kind = transferKind_;
    path = transferPath_;
    transferKind_ = CDTP::Kind::kIdle;
    GiveBackReservedQuota(0);
  }
  if (kind == CDTP::Kind::kIdle) return;  // already completed
  const bool clean = end.result == CDTP::Result::kDone && pending.empty();
  if (kind == CDTP::Kind::kUpload) {
    const auto settings = env_.configuration->Settings();
    if (settings->dirCache) settings->dirCache->DropDirectory(ParentDirectory(path));
    if (!clean) FailUpload(path, end.takenBack);
  }
  if (closing_) return;
  if (!user_->IsIdleCommand(command_)) activityTick_ = Now();
  // After ABOR or QUIT the reply has been given and nothing is counted.
  State expected = State::kTransfer;
  if (!state_.compare_exchange_strong(expected, State::kLoggedIn)) return;
  std::string reply;
  if (!pending.empty()) {
    reply = pending;
  } else if (clean) {
    reply = Reply(ReplyCode::kClosingData, kTextTransferDone);
  } else {
    reply = Reply(ReplyCode::kTransferAborted, kTextTransferFailed);
  }
  if (clean && kind == CDTP::Kind::kUpload) session_.OnUploadDone(path, end.bytes, end.milliseconds);
  if (clean && kind == CDTP::Kind::kDownload) session_.OnDownloadDone(path, end.bytes, end.milliseconds);
  SendTransferReply(reply);
}

// What the data connection took back of a failed upload (delete incomplete
// uploads) leaves the quota; the failure is told.
void CPI::FailUpload(const std::string& path, uint64_t takenBack) {
  if (takenBack != 0) session_.GiveBackQuota(takenBack);
  session_.OnUploadFailed(path);
}

}  // namespace ZORAD
