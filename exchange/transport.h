// The transport a document message travels by: a mail with the packed
// attachment out, such attachments back in. Received streams carry the
// identifier of their mail and the tag of the transport that made them, so
// DeleteReceived acts on exactly that mail of exactly that transport.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/streams.h"

namespace exchange {

inline constexpr char kMailSubject[] = "MAPITransportMailSubject";
// Receive looks at no more mails than this in one call.
inline constexpr int kMaxReceivedMails = 10000;

class TReceivedStream : public rtl::TMemoryStream {
 public:
  TReceivedStream(std::string mail_id, uint64_t transport_tag)
      : mail_id_(std::move(mail_id)), transport_tag_(transport_tag) {}
  const std::string& MailId() const { return mail_id_; }
  uint64_t TransportTag() const { return transport_tag_; }

 private:
  std::string mail_id_;
  uint64_t transport_tag_;
};

using TStreamList = std::vector<std::unique_ptr<TReceivedStream>>;

class TTransport : public rtl::TObject {
 public:
  TTransport();

  // Sends all of stream (from its start) packed as the attachment file_name
  // to address; true when the mail was handed over.
  virtual bool Send(rtl::TStream& stream, std::string_view address, std::string_view file_name,
                    std::string_view password) = 0;
  // Why the last Send answered false, for the log.
  const std::string& SendFailure() const { return send_failure_; }
  // The unpacked attachments named file_name (from sender; "" = any). A
  // transport that cannot list its mails may return null.
  virtual std::unique_ptr<TStreamList> Receive(std::string_view file_name, std::string_view sender,
                                               std::string_view password) = 0;
  // Deletes the mail a stream of Receive came from.
  virtual void DeleteReceived(rtl::TStream& stream) = 0;

 protected:
  void SetSendFailure(std::string text) { send_failure_ = std::move(text); }
  // Unique for the life of the process, never reused.
  uint64_t Tag() const { return tag_; }
  // stream as a TReceivedStream of this transport, or null.
  const TReceivedStream* OwnStream(rtl::TStream& stream) const;

 private:
  uint64_t tag_;
  std::string send_failure_;
};

}  // namespace exchange
