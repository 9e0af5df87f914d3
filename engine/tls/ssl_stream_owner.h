#pragma once

// ISslStreamOwner is what a CSslStream calls back into: the control
// connection's channel (control_channel.h) or the data connection's TLS
// channel (dtp_tls_channel.h), which owns the stream and does all socket I/O
// itself.
//
// Every callback runs on the thread that called into the stream, from inside
// that call. An owner may write to the stream again from a callback (a reply
// to a command just delivered); the stream queues such text and encrypts it
// as soon as the call that is running has finished with OpenSSL.

#include <cstddef>

namespace ZORAD {

class ISslStreamOwner {
 public:
  // Encrypted bytes to send to the peer, in order. The bytes are only valid
  // during the call: the owner copies or sends them before returning. Keeping
  // one socket write in flight (and queueing the rest) is the owner's job.
  virtual void SendCiphertext(const char* data, size_t length) = 0;

  // Decrypted text is waiting in the stream; take it with
  // CSslStream::ReadPlaintext. The stream calls again while text is left and
  // the owner took some in the previous call; an owner that takes nothing
  // pauses delivery and reads the rest later with ReadPlaintext.
  virtual void DeliverPlaintext() = 0;

  // A fatal TLS error (an SSL_get_error code). The stream is dead afterwards:
  // it drops whatever it is given. An owner may throw from here; the
  // exception leaves through the stream call that was running, which is left
  // in a state that can be destroyed safely.
  virtual void OnSslError(int sslError) = 0;

  // The peer's close-notify has arrived: it sends nothing more. The stream
  // has not answered it; an owner that wants to answer calls
  // CSslStream::Shutdown. The default ignores it.
  virtual void OnCloseNotify() {}

 protected:
  ~ISslStreamOwner() = default;
};

}  // namespace ZORAD
