#include "platform/isapi/http_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/isapi/header_block.h"
#include "platform/isapi/header_rules.h"
#include "platform/isapi/mime_types.h"
#include "platform/isapi/server_variables.h"
#include "platform/paths/paths.h"
#include "platform/rtl/text.h"

namespace isapi {

// One request from its first line to the end of its answer.
struct RequestContext {
  enum class Phase {
    kNew,        // headers read, nothing decided
    kDeferred,   // answered by the server itself once the request is read
    kReceiving,  // gathering the body for the extension
    kAnswered,   // a response is queued
    kInExtension,
    kSuspended,  // the extension holds the request, connection suspended
    kResumed,    // done (or abandoned): queue the collected response
  };

  HttpHost* host = nullptr;
  MHD_Connection* connection = nullptr;
  Phase phase = Phase::kNew;
  int fd = -1;            // the connection's socket
  bool later = false;     // not the connection's first request
  bool has_body = false;  // a body follows the head

  // The request, copied out of the server so the extension's threads never
  // touch the connection.
  std::string raw_uri;
  std::string method;
  std::string path;  // decoded URL path
  std::string query;
  std::string path_translated;
  std::string content_type;
  std::vector<HeaderField> headers;
  // The client's address, copied as the server has it and written out only
  // when the extension asks for it.
  sockaddr_storage remote{};
  std::string body;
  uint64_t discarded = 0;
  bool body_too_large = false;
  std::chrono::steady_clock::time_point body_deadline;
  size_t read_offset = 0;
  EXTENSION_CONTROL_BLOCK ecb{};
  // The server's own answer, queued when the request has been read: queued
  // earlier, it would cost the connection its keep-alive.
  MHD_Response* deferred = nullptr;
  unsigned deferred_status = 0;

  ~RequestContext() {
    if (deferred != nullptr) MHD_destroy_response(deferred);
  }

  // The response, written by the extension under mutex.
  std::mutex mutex;
  bool head_sent = false;
  int status = 200;
  std::vector<HeaderField> response_headers;
  std::string response_body;
  bool in_extension = false;  // until done-with-session or a direct return
  bool server_done = false;   // the server completed the request
  bool abandoned = false;     // answered 503 at stop; later calls are ignored

  // The host's list of contexts in the extension, under the host's lock.
  bool registered = false;
  RequestContext* previous = nullptr;
  RequestContext* next = nullptr;

  std::string Variable(std::string_view name, bool& found) const;
  std::string HeaderValue(std::string_view http_name, bool& found) const;
};

std::string SafeForLog(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

namespace {

constexpr const char kServerSoftware[] = "velsana-httpd/1.0";

// The memory of a connection: a whole head of the accepted size (the
// server reads into half of it), and room for a record of each of its
// header fields and cookies (the query is not split into records, see
// UriLog) and for the response's head. No more: the server clears all of
// it after every request.
size_t ConnectionMemory(size_t max_head) {
  constexpr size_t kFieldRecordBytes = 64;
  return 2 * max_head + kMaxHeadFields * kFieldRecordBytes + 16 * 1024;
}

// A connection of the server, kept as its socket context.
struct ServerConnection {
  int fd = -1;
  unsigned requests = 0;  // begun on it so far
};

ServerConnection* ServerConnectionOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info == nullptr ? nullptr : static_cast<ServerConnection*>(info->socket_context);
}

// Connections of the server beyond the host's limit: those the gate has
// shed may still be closing when it hands over new ones.
unsigned ClosingRoom(unsigned max_connections) { return max_connections / 4 + 16; }

// The library's own limit must never be reached: it splits the limit among
// its threads, places a connection by its socket number, and a thread that
// finds itself at its share when a connection comes stops for good. So
// each thread may hold every connection there can be; the gate keeps the
// count.
unsigned ServerLimit(unsigned max_connections, unsigned threads) {
  return (max_connections + ClosingRoom(max_connections)) * std::max(threads, 1u);
}

// Connections that may wait in the gate for their first head: each holds a
// socket, and the server's connections and the extension's files and
// database need theirs.
unsigned WaitingLimit(unsigned max_connections) {
  constexpr rlim_t kMost = 8192;
  constexpr rlim_t kLeast = 64;
  constexpr rlim_t kOtherFiles = 256;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return static_cast<unsigned>(kLeast);
  const rlim_t taken = rlim_t{max_connections} + ClosingRoom(max_connections) + kOtherFiles;
  if (files.rlim_cur <= taken + kLeast) return static_cast<unsigned>(kLeast);
  return static_cast<unsigned>(std::min(kMost, files.rlim_cur - taken));
}

void LogLine(std::string_view line) { std::cerr << "velsana-httpd: " << line << std::endl; }

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && rtl::SameText(text.substr(text.size() - suffix.size()), suffix);
}

void FreeString(void* cls) { delete static_cast<std::string*>(cls); }

MHD_Response* ResponseFromString(std::string body) {
  auto* owned = new std::string(std::move(body));
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      owned->size(), owned->data(), &FreeString, owned);
  if (response == nullptr) delete owned;
  return response;
}

MHD_Result QueueResponse(MHD_Connection* connection, unsigned status, MHD_Response* response) {
  if (response == nullptr) return MHD_NO;
  MHD_Result result = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return result;
}

// A short HTML page of the server's own (errors, refusals).
MHD_Response* MessageResponse(unsigned status, std::string_view title,
                              std::string_view extra_header = {}, std::string_view extra_value = {}) {
  MHD_Response* response = ResponseFromString(MessagePage(status, title));
  if (response == nullptr) return nullptr;
  MHD_add_response_header(response, "Content-Type", "text/html");
  if (!extra_header.empty())
    MHD_add_response_header(response, std::string(extra_header).c_str(),
                            std::string(extra_value).c_str());
  return response;
}

MHD_Result QueueMessage(MHD_Connection* connection, unsigned status, std::string_view title) {
  return QueueResponse(connection, status, MessageResponse(status, title));
}

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto* headers = static_cast<std::vector<HeaderField>*>(cls);
  headers->push_back({key ? key : "", value ? value : ""});
  return MHD_YES;
}

void SetRemoteAddress(RequestContext& ctx) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(ctx.connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return;
  const sockaddr* address = info->client_addr;
  if (address->sa_family == AF_INET)
    std::memcpy(&ctx.remote, address, sizeof(sockaddr_in));
  else if (address->sa_family == AF_INET6)
    std::memcpy(&ctx.remote, address, sizeof(sockaddr_in6));
}

// The client's address or port as text; empty when unknown.
std::string RemoteText(const sockaddr_storage& remote, bool port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (remote.ss_family == AF_INET) {
    auto* v4 = reinterpret_cast<const sockaddr_in*>(&remote);
    if (port) return std::to_string(ntohs(v4->sin_port));
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
  } else if (remote.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(&remote);
    if (port) return std::to_string(ntohs(v6->sin6_port));
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
  }
  return text;
}

bool IsHostNameChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // The unreserved and sub-delims characters of a URI's reg-name and the
  // % of its escapes, but no comma: "a, b" is what a server in front makes
  // of two Host lines.
  return std::string_view("-._~%!$&'()*+;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// One site, uri-host [":" port]: a host name or address, or an IP literal
// in brackets, then perhaps a port.
bool IsHostValue(std::string_view value) {
  value = TrimBlanks(value);
  size_t host_end = 0;
  if (!value.empty() && value[0] == '[') {
    host_end = value.find(']');
    if (host_end == std::string_view::npos) return false;
    for (unsigned char c : value.substr(1, host_end - 1))
      if (!IsHostNameChar(c) && c != ':') return false;
    ++host_end;
  } else {
    while (host_end < value.size() && IsHostNameChar(static_cast<unsigned char>(value[host_end]))) ++host_end;
  }
  std::string_view rest = value.substr(host_end);
  if (rest.empty()) return true;
  if (rest[0] != ':') return false;
  for (char c : rest.substr(1))
    if (c < '0' || c > '9') return false;
  return true;
}

// A head two servers could read two ways, where the body ends or which
// site it names (RFC 9112): one server in front of another could then be
// handed a second request hidden in the body. A name that is no token (a
// blank before its colon) or a value with a control byte (a bare CR) is
// read by some servers as another field or another line.
bool IsAmbiguous(const std::vector<HeaderField>& headers, std::string_view version) {
  const std::string* length = nullptr;
  bool encoded = false;
  int hosts = 0;
  for (const HeaderField& field : headers) {
    if (!IsToken(field.name) || !IsFieldValue(field.value)) return true;
    if (rtl::SameText(field.name, "Content-Length")) {
      // Digits alone: of a list ("5, 5") or a signed number a server in
      // front may read another length.
      if (field.value.empty() || field.value.find_first_not_of("0123456789") != std::string::npos) return true;
      if (length != nullptr && *length != field.value) return true;
      length = &field.value;
    } else if (rtl::SameText(field.name, "Transfer-Encoding")) {
      // Only a chunked body is read; any other coding is not understood.
      if (encoded || !rtl::SameText(TrimBlanks(field.value), "chunked")) return true;
      encoded = true;
    } else if (rtl::SameText(field.name, "Host")) {
      if (!IsHostValue(field.value)) return true;
      ++hosts;
    }
  }
  if (length != nullptr && encoded) return true;
  return hosts > 1 || (hosts == 0 && version == "HTTP/1.1");
}

}  // namespace

std::string RequestContext::HeaderValue(std::string_view http_name, bool& found) const {
  std::string value;
  found = false;
  for (const HeaderField& field : headers) {
    if (HttpVariableName(field.name) != http_name) continue;
    if (found) value += HttpVariableName(field.name) == "HTTP_COOKIE" ? "; " : ", ";
    value += field.value;
    found = true;
  }
  return value;
}

std::string RequestContext::Variable(std::string_view name, bool& found) const {
  found = true;
  const HostOptions& options = host->options_;
  if (name == "PATH_TRANSLATED") return path_translated;
  if (name == "PATH_INFO" || name == "URL" || name == "SCRIPT_NAME") return path;
  if (name == "QUERY_STRING") return query;
  if (name == "REQUEST_METHOD") return method;
  if (name == "CONTENT_LENGTH") return std::to_string(body.size());
  if (name == "CONTENT_TYPE") return content_type;
  if (name == "SERVER_PORT") return std::to_string(host->port_);
  if (name == "SERVER_PROTOCOL") return "HTTP/1.1";
  if (name == "SERVER_SOFTWARE") return kServerSoftware;
  if (name == "GATEWAY_INTERFACE") return "CGI/1.1";
  if (name == "REMOTE_ADDR" || name == "REMOTE_HOST") return RemoteText(remote, false);
  if (name == "REMOTE_PORT") return RemoteText(remote, true);
  if (name == "HTTPS") return "off";
  if (name == "AUTH_TYPE" || name == "REMOTE_USER" || name == "LOGON_USER") return "";
  if (name == "APPL_PHYSICAL_PATH") return host->mapper_->Root() + "/";
  if (name == "SERVER_NAME") {
    bool has_host = false;
    std::string value = HeaderValue("HTTP_HOST", has_host);
    if (!has_host) return options.address;
    if (!value.empty() && value[0] == '[') return value.substr(0, value.find(']') + 1);
    return value.substr(0, value.find(':'));
  }
  if (name == "ALL_HTTP" || name == "ALL_RAW") {
    std::string all;
    for (const HeaderField& field : headers)
      all += name == "ALL_HTTP" ? HttpVariableName(field.name) + ":" + field.value + "\n"
                                : field.name + ": " + field.value + "\r\n";
    return all;
  }
  if (name.substr(0, 5) == "HTTP_") return HeaderValue(name, found);
  found = false;
  return {};
}

// The callbacks of the control block and of libmicrohttpd.
struct HostCallbacks {
  static BOOL GetServerVariable(HCONN conn, LPSTR name, LPVOID buffer, LPDWORD size) {
    auto* ctx = static_cast<RequestContext*>(conn);
    if (ctx == nullptr || name == nullptr) {
      errno = ERROR_INVALID_PARAMETER;
      return 0;
    }
    bool found = false;
    std::string value = ctx->Variable(name, found);
    if (!found) {
      if (size != nullptr) *size = 0;
      errno = ERROR_INVALID_INDEX;
      return 0;
    }
    return CopyServerVariable(value, buffer, size);
  }

  static BOOL ReadClient(HCONN conn, LPVOID buffer, LPDWORD size) {
    auto* ctx = static_cast<RequestContext*>(conn);
    if (ctx == nullptr || size == nullptr || (buffer == nullptr && *size > 0)) {
      errno = ERROR_INVALID_PARAMETER;
      return 0;
    }
    size_t left = ctx->body.size() - ctx->read_offset;
    size_t count = std::min<size_t>(left, *size);
    if (count > 0) std::memcpy(buffer, ctx->body.data() + ctx->read_offset, count);
    ctx->read_offset += count;
    *size = static_cast<DWORD>(count);
    return 1;
  }

  static BOOL WriteClient(HCONN conn, LPVOID buffer, LPDWORD bytes, DWORD) {
    auto* ctx = static_cast<RequestContext*>(conn);
    if (ctx == nullptr || bytes == nullptr || (buffer == nullptr && *bytes > 0)) {
      errno = ERROR_INVALID_PARAMETER;
      return 0;
    }
    std::lock_guard lock(ctx->mutex);
    if (ctx->abandoned || ctx->response_body.size() + *bytes > kMaxResponseBytes) {
      *bytes = 0;
      errno = ERROR_INVALID_PARAMETER;
      return 0;
    }
    ctx->response_body.append(static_cast<const char*>(buffer), *bytes);
    return 1;
  }

  // Takes the status text and header block once; a second head is refused.
  static BOOL SendHead(RequestContext& ctx, std::string_view status, std::string_view block) {
    std::lock_guard lock(ctx.mutex);
    if (ctx.abandoned || ctx.head_sent) {
      errno = ERROR_INVALID_PARAMETER;
      return 0;
    }
    ctx.head_sent = true;
    int code = 200;
    if (!status.empty() && !ParseStatus(status, code)) {
      LogLine("bad status \"" + SafeForLog(status) + "\" from the extension for " + SafeForLog(ctx.path));
      ctx.status = 500;
      return 0;
    }
    ctx.status = code;
    HeaderBlock head = ParseHeaderBlock(block);
    if (head.refused > 0)
      LogLine("refused " + std::to_string(head.refused) + " response header line(s) for " +
              SafeForLog(ctx.path));
    ctx.response_headers = std::move(head.fields);
    ctx.response_body.insert(0, head.body_start);
    return 1;
  }

  static BOOL Redirect(RequestContext& ctx, std::string_view target) {
    if (target.empty() || !IsFieldValue(target) || target.find_first_of(" \t") != std::string_view::npos) {
      LogLine("refused redirect for " + SafeForLog(ctx.path));
      errno = ERROR_INVALID_PARAMETER;
      return 0;
    }
    std::string head = "Location: " + std::string(target) + "\r\nContent-Type: text/html\r\n\r\n";
    if (!SendHead(ctx, "302 Found", head)) return 0;
    std::lock_guard lock(ctx.mutex);
    ctx.response_body = "<html><body>Object moved <a href=\"" + rtl::HtmlEscape(target) +
                        "\">here</a></body></html>\n";
    return 1;
  }

  static BOOL DoneWithSession(RequestContext* ctx) {
    ctx->host->Unregister(ctx);
    bool free_now = false;
    MHD_Connection* resume = nullptr;
    {
      std::lock_guard lock(ctx->mutex);
      if (!ctx->in_extension) {
        errno = ERROR_INVALID_PARAMETER;
        return 0;
      }
      ctx->in_extension = false;
      if (ctx->phase == RequestContext::Phase::kSuspended) {
        ctx->phase = RequestContext::Phase::kResumed;
        resume = ctx->connection;
      }
      free_now = ctx->server_done;
    }
    // Resumed once the lock is free, as the server's thread that it wakes
    // takes the lock first thing. Only locals from here on: once resumed,
    // the server may complete and free the context at any time (nothing
    // else resumes it once the phase says so).
    if (resume != nullptr) MHD_resume_connection(resume);
    if (free_now) delete ctx;
    return 1;
  }

  static BOOL ServerSupportFunction(HCONN conn, DWORD request, LPVOID buffer, LPDWORD size,
                                    LPDWORD data_type) {
    auto* ctx = static_cast<RequestContext*>(conn);
    if (ctx == nullptr) {
      errno = ERROR_INVALID_PARAMETER;
      return 0;
    }
    switch (request) {
      case HSE_REQ_SEND_RESPONSE_HEADER: {
        const char* status = static_cast<const char*>(buffer);
        const char* block = reinterpret_cast<const char*>(data_type);
        return SendHead(*ctx, status ? status : "", block ? block : "");
      }
      case HSE_REQ_SEND_RESPONSE_HEADER_EX: {
        auto* info = static_cast<HSE_SEND_HEADER_EX_INFO*>(buffer);
        if (info == nullptr) break;
        std::string_view status = info->pszStatus ? std::string_view(info->pszStatus, info->cchStatus) : "";
        std::string_view block = info->pszHeader ? std::string_view(info->pszHeader, info->cchHeader) : "";
        return SendHead(*ctx, status, block);
      }
      case HSE_REQ_SEND_URL_REDIRECT_RESP: {
        const char* target = static_cast<const char*>(buffer);
        if (target == nullptr) break;
        size_t length = size && *size ? strnlen(target, *size) : std::strlen(target);
        return Redirect(*ctx, std::string_view(target, length));
      }
      case HSE_REQ_DONE_WITH_SESSION:
        return DoneWithSession(ctx);
      default:
        break;
    }
    errno = ERROR_INVALID_PARAMETER;
    return 0;
  }

  // Called with the request line, before the server splits the query into
  // parameters. The query is kept here as sent and cut off in the server's
  // buffer: split, each parameter would take a record of the connection's
  // memory, and a query with some hundred parameters would exhaust it with
  // the request left unanswered. The extension parses the query itself.
  static void* UriLog(void* cls, const char* uri, MHD_Connection* connection) {
    auto* ctx = new RequestContext;
    ctx->host = static_cast<HttpHost*>(cls);
    ctx->connection = connection;
    ctx->raw_uri = uri ? uri : "";
    if (ServerConnection* server_connection = ServerConnectionOf(connection)) {
      ctx->fd = server_connection->fd;
      ctx->later = server_connection->requests++ > 0;
    }
    if (char* question = uri ? const_cast<char*>(std::strchr(uri, '?')) : nullptr)
      if (question[1] != '\0') question[1] = '\0';
    ctx->host->open_requests_.fetch_add(1);
    return ctx;
  }

  // Connections taken over from the gate count for their client address
  // until they close (the server tells before it closes the socket).
  static void NotifyConnection(void* cls, MHD_Connection* connection, void** socket_context,
                               MHD_ConnectionNotificationCode code) {
    auto* host = static_cast<HttpHost*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* server_connection = new ServerConnection;
      const MHD_ConnectionInfo* socket = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
      if (socket != nullptr) server_connection->fd = socket->connect_fd;
      *socket_context = server_connection;
      return;
    }
    auto* server_connection = static_cast<ServerConnection*>(std::exchange(*socket_context, nullptr));
    if (server_connection == nullptr) return;
    host->gate_->Closed(server_connection->fd);
    delete server_connection;
  }

  // A body, or the next request, that the client is slow to send holds the
  // connection: it may be shed for others.
  static void WaitsForClient(RequestContext& ctx, bool waits) {
    if (ctx.fd >= 0) ctx.host->gate_->WaitsForClient(ctx.fd, waits);
  }

  static void Completed(void*, MHD_Connection*, void** con_cls, MHD_RequestTerminationCode) {
    auto* ctx = static_cast<RequestContext*>(*con_cls);
    if (ctx == nullptr) return;
    *con_cls = nullptr;
    WaitsForClient(*ctx, true);
    bool free_now = false;
    {
      std::lock_guard lock(ctx->mutex);
      ctx->server_done = true;
      free_now = !ctx->in_extension;
      ctx->host->open_requests_.fetch_sub(1);
    }
    if (free_now) delete ctx;
  }

  static MHD_Result Access(void* cls, MHD_Connection* connection, const char*, const char* method,
                           const char* version, const char* upload_data, size_t* upload_size,
                           void** con_cls) {
    auto* host = static_cast<HttpHost*>(cls);
    auto* ctx = static_cast<RequestContext*>(*con_cls);
    if (ctx == nullptr) return MHD_NO;
    using Phase = RequestContext::Phase;
    switch (ctx->phase) {
      case Phase::kNew:
        return Begin(*host, *ctx, method ? method : "", version ? version : "");
      case Phase::kReceiving:
        if (*upload_size > 0) return Receive(*host, *ctx, upload_data, upload_size);
        if (ctx->has_body) WaitsForClient(*ctx, false);
        if (ctx->body_too_large) {
          ctx->phase = Phase::kAnswered;
          return QueueMessage(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Request Entity Too Large");
        }
        return RunExtension(*host, *ctx);
      case Phase::kResumed:
        return QueueCollected(*ctx);
      case Phase::kDeferred:
        if (*upload_size > 0) return Discard(*ctx, upload_size);
        if (ctx->has_body) WaitsForClient(*ctx, false);
        ctx->phase = Phase::kAnswered;
        return QueueResponse(connection, ctx->deferred_status, std::exchange(ctx->deferred, nullptr));
      case Phase::kAnswered:
      case Phase::kInExtension:
      case Phase::kSuspended:
        *upload_size = 0;
        return MHD_YES;
    }
    return MHD_NO;
  }

  static MHD_Result Defer(RequestContext& ctx, unsigned status, MHD_Response* response) {
    if (response == nullptr) return MHD_NO;
    ctx.deferred = response;
    ctx.deferred_status = status;
    ctx.phase = RequestContext::Phase::kDeferred;
    return MHD_YES;
  }

  static MHD_Result Defer(RequestContext& ctx, unsigned status, std::string_view title,
                          std::string_view header = {}, std::string_view value = {}) {
    return Defer(ctx, status, MessageResponse(status, title, header, value));
  }

  static MHD_Result Discard(RequestContext& ctx, size_t* size) {
    ctx.discarded += *size;
    *size = 0;
    return ctx.discarded > kMaxDiscardBytes ? MHD_NO : MHD_YES;
  }

  static MHD_Result Begin(HttpHost& host, RequestContext& ctx, std::string_view method,
                           std::string_view version) {
    MHD_Connection* connection = ctx.connection;
    ctx.phase = RequestContext::Phase::kAnswered;
    ctx.method = method;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectHeader, &ctx.headers);
    // Answered before any body byte is read, and the connection closed:
    // what follows the head could be read as another request.
    if (IsAmbiguous(ctx.headers, version))
      return QueueResponse(connection, MHD_HTTP_BAD_REQUEST,
                           MessageResponse(MHD_HTTP_BAD_REQUEST, "Bad Request", "Connection", "close"));
    // The one expectation the server meets is "100-continue"; a client
    // that expects anything else must not be served as though it had
    // not asked. Its body may already be on the way: the connection closes.
    for (const HeaderField& field : ctx.headers)
      if (rtl::SameText(field.name, "Expect") && !rtl::SameText(TrimBlanks(field.value), "100-continue"))
        return QueueResponse(connection, MHD_HTTP_EXPECTATION_FAILED,
                             MessageResponse(MHD_HTTP_EXPECTATION_FAILED, "Expectation Failed", "Connection",
                                             "close"));
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Length");
    const bool chunked = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Transfer-Encoding") != nullptr;
    // The sizes of a chunked body are checked only in the gate, which sees
    // a connection's first request alone: a later one would wait for as
    // much as its chunk sizes say, however absurd. (Browsers send no
    // chunked bodies.)
    if (chunked && ctx.later)
      return QueueResponse(connection, MHD_HTTP_LENGTH_REQUIRED,
                           MessageResponse(MHD_HTTP_LENGTH_REQUIRED, "Length Required", "Connection", "close"));
    ctx.has_body = chunked || (length != nullptr && std::string_view(length) != "0");
    WaitsForClient(ctx, ctx.has_body);
    if (length != nullptr) {
      // Refused before any body byte is read; the connection then closes.
      uint64_t declared = 0;
      std::string_view text(length);
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), declared);
      if (ec != std::errc() || end != text.data() + text.size() || declared > host.options_.max_body)
        return QueueMessage(connection, MHD_HTTP_CONTENT_TOO_LARGE, "Request Entity Too Large");
      // Grown as the body comes: a declared length alone reserves little.
      ctx.body.reserve(std::min<uint64_t>(declared, kControlBlockBodyBytes));
    }
    size_t header_bytes = 0;
    for (const HeaderField& field : ctx.headers) header_bytes += field.name.size() + field.value.size() + 4;
    if (ctx.raw_uri.size() > host.options_.max_headers)
      return Defer(ctx, MHD_HTTP_URI_TOO_LONG, "URI Too Long");
    if (ctx.raw_uri.size() + header_bytes > host.options_.max_headers)
      return Defer(ctx, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "Request Header Fields Too Large");
    if (method != "GET" && method != "HEAD" && method != "POST")
      return Defer(ctx, MHD_HTTP_NOT_IMPLEMENTED, "Not Implemented");

    std::string_view raw = ctx.raw_uri;
    size_t question = raw.find('?');
    if (question != std::string_view::npos) ctx.query = raw.substr(question + 1);
    std::string decoded;
    if (!DecodeUrlPath(raw.substr(0, question), decoded))
      return Defer(ctx, MHD_HTTP_BAD_REQUEST, "Bad Request");
    std::optional<std::string> system_path = SystemPath(std::move(decoded));
    if (!system_path) return Defer(ctx, MHD_HTTP_NOT_FOUND, "Not Found");
    ctx.path = std::move(*system_path);

    MappedUrl mapped = host.mapper_->Map(ctx.path);
    switch (mapped.status) {
      case MapStatus::kRefused:
        return Defer(ctx, MHD_HTTP_BAD_REQUEST, "Bad Request");
      case MapStatus::kOutsideRoot:
        return Defer(ctx, MHD_HTTP_NOT_FOUND, "Not Found");
      case MapStatus::kDirectory: {
        if (host.IsPageSource(host.mapper_->Root() + ctx.path))
          return Defer(ctx, MHD_HTTP_NOT_FOUND, "Not Found");
        std::string location(raw.substr(0, question));
        location += '/';
        if (question != std::string_view::npos) location += raw.substr(question);
        return Defer(ctx, MHD_HTTP_MOVED_PERMANENTLY, "Moved Permanently", "Location", location);
      }
      case MapStatus::kFile:
      case MapStatus::kMissing:
        break;
    }
    ctx.path_translated = mapped.path;
    if (host.IsPageSource(mapped.path)) return Defer(ctx, MHD_HTTP_NOT_FOUND, "Not Found");
    if (!host.IsScript(mapped.path)) {
      if (mapped.status == MapStatus::kMissing) return Defer(ctx, MHD_HTTP_NOT_FOUND, "Not Found");
      if (method == "POST")
        return Defer(ctx, MHD_HTTP_METHOD_NOT_ALLOWED, "Method Not Allowed", "Allow", "GET, HEAD");
      return ServeFile(ctx, paths::ToOs(mapped.path));
    }
    if (host.stopping_.load()) return Defer(ctx, MHD_HTTP_SERVICE_UNAVAILABLE, "Service Unavailable");

    const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Content-Type");
    if (type != nullptr) ctx.content_type = type;
    SetRemoteAddress(ctx);
    ctx.body_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(host.options_.request_timeout);
    ctx.phase = RequestContext::Phase::kReceiving;
    return MHD_YES;
  }

  static MHD_Result Receive(HttpHost& host, RequestContext& ctx, const char* data, size_t* size) {
    size_t count = *size;
    *size = 0;
    if (std::chrono::steady_clock::now() > ctx.body_deadline) {
      LogLine("body of " + SafeForLog(ctx.path) + " not received within the request timeout");
      return MHD_NO;
    }
    if (!ctx.body_too_large && ctx.body.size() + count <= host.options_.max_body) {
      ctx.body.append(data, count);
      return MHD_YES;
    }
    // Over the limit (a body without Content-Length): drop what comes, up
    // to a bound, and answer 413 at its end.
    ctx.body_too_large = true;
    ctx.discarded += ctx.body.size() + count;
    std::string().swap(ctx.body);
    return ctx.discarded > kMaxDiscardBytes ? MHD_NO : MHD_YES;
  }

  static MHD_Result ServeFile(RequestContext& ctx, const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) close(fd);
      return Defer(ctx, MHD_HTTP_NOT_FOUND, "Not Found");
    }
    MHD_Response* response = MHD_create_response_from_fd64(static_cast<uint64_t>(st.st_size), fd);
    if (response == nullptr) {
      close(fd);
      return MHD_NO;
    }
    MHD_add_response_header(response, "Content-Type", ContentTypeForFile(path).c_str());
    return Defer(ctx, MHD_HTTP_OK, response);
  }

  static void FillControlBlock(RequestContext& ctx) {
    EXTENSION_CONTROL_BLOCK& ecb = ctx.ecb;
    ecb.cbSize = sizeof ecb;
    ecb.dwVersion = HSE_VERSION;
    ecb.ConnID = &ctx;
    ecb.dwHttpStatusCode = 200;
    ecb.lpszMethod = ctx.method.data();
    ecb.lpszQueryString = ctx.query.data();
    ecb.lpszPathInfo = ctx.path.data();
    ecb.lpszPathTranslated = ctx.path_translated.data();
    ecb.cbTotalBytes = static_cast<DWORD>(ctx.body.size());
    ecb.cbAvailable = static_cast<DWORD>(std::min(ctx.body.size(), kControlBlockBodyBytes));
    ecb.lpbData = reinterpret_cast<LPBYTE>(ctx.body.data());
    ecb.lpszContentType = ctx.content_type.data();
    ecb.GetServerVariable = &GetServerVariable;
    ecb.WriteClient = &WriteClient;
    ecb.ReadClient = &ReadClient;
    ecb.ServerSupportFunction = &ServerSupportFunction;
    ctx.read_offset = ecb.cbAvailable;
  }

  static MHD_Result RunExtension(HttpHost& host, RequestContext& ctx) {
    FillControlBlock(ctx);
    {
      std::lock_guard lock(ctx.mutex);
      ctx.in_extension = true;
      ctx.phase = RequestContext::Phase::kInExtension;
    }
    host.Register(&ctx);
    DWORD status = host.extension_->HttpExtensionProc(&ctx.ecb);
    if (status == HSE_STATUS_PENDING) {
      std::lock_guard lock(ctx.mutex);
      if (ctx.in_extension) {
        ctx.phase = RequestContext::Phase::kSuspended;
        MHD_suspend_connection(ctx.connection);
        return MHD_YES;
      }
      // Already done on another thread: answer now.
    } else {
      host.Unregister(&ctx);
      std::lock_guard lock(ctx.mutex);
      ctx.in_extension = false;
      if (status == HSE_STATUS_ERROR && !ctx.head_sent && ctx.response_body.empty()) {
        ctx.phase = RequestContext::Phase::kAnswered;
        return QueueMessage(ctx.connection, MHD_HTTP_INTERNAL_SERVER_ERROR, "Internal Server Error");
      }
    }
    return QueueCollected(ctx);
  }

  static MHD_Result QueueCollected(RequestContext& ctx) {
    std::lock_guard lock(ctx.mutex);
    ctx.phase = RequestContext::Phase::kAnswered;
    MHD_Response* response = ResponseFromString(std::move(ctx.response_body));
    if (response == nullptr) return MHD_NO;
    bool has_type = false;
    for (const HeaderField& field : ctx.response_headers) {
      if (MHD_add_response_header(response, field.name.c_str(), field.value.c_str()) != MHD_YES)
        LogLine("server refused header " + SafeForLog(field.name) + " for " + SafeForLog(ctx.path));
      if (rtl::SameText(field.name, "Content-Type")) has_type = true;
    }
    if (!has_type) MHD_add_response_header(response, "Content-Type", "text/html");
    return QueueResponse(ctx.connection, static_cast<unsigned>(ctx.status), response);
  }
};

HttpHost::HttpHost(HostOptions options, ExtensionLibrary* extension)
    : options_(std::move(options)), extension_(extension) {}

HttpHost::~HttpHost() {
  if (daemon_ != nullptr) Stop();
}

bool HttpHost::HasScriptExtension(std::string_view path) const {
  for (const std::string& extension : options_.script_extensions)
    if (EndsWithIgnoringCase(path, extension)) return true;
  return false;
}

bool HttpHost::IsScript(std::string_view path) const {
  return extension_ != nullptr && HasScriptExtension(path);
}

bool HttpHost::IsPageSource(std::string_view path) const {
  if (EndsWithIgnoringCase(path, ".pgs")) return true;
  if (extension_ == nullptr && HasScriptExtension(path)) return true;
  std::string_view relative = path.substr(std::min(path.size(), mapper_->Root().size()));
  size_t start = 0;
  while (start < relative.size()) {
    size_t slash = relative.find_first_of("/\\", start);
    if (slash == std::string_view::npos) slash = relative.size();
    std::string_view step = relative.substr(start, slash - start);
    for (const std::string& dir : options_.include_dirs)
      if (rtl::SameText(step, dir)) return true;
    start = slash + 1;
  }
  return false;
}

void HttpHost::Register(RequestContext* ctx) {
  std::lock_guard lock(mutex_);
  if (ctx->registered) return;
  ctx->registered = true;
  ctx->previous = nullptr;
  ctx->next = in_extension_;
  if (in_extension_ != nullptr) in_extension_->previous = ctx;
  in_extension_ = ctx;
}

void HttpHost::Unregister(RequestContext* ctx) {
  std::lock_guard lock(mutex_);
  if (!ctx->registered) return;
  ctx->registered = false;
  if (ctx->previous != nullptr)
    ctx->previous->next = ctx->next;
  else
    in_extension_ = ctx->next;
  if (ctx->next != nullptr) ctx->next->previous = ctx->previous;
  ctx->previous = ctx->next = nullptr;
}

bool HttpHost::Start(std::string& error) {
  try {
    mapper_ = std::make_unique<UrlMapper>(options_.root, options_.default_page);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  sockaddr_storage address{};
  socklen_t address_length = sizeof(sockaddr_in);
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME |
                   MHD_USE_ERROR_LOG | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC;
  if (options_.address.find(':') != std::string::npos) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(options_.port));
    if (inet_pton(AF_INET6, options_.address.c_str(), &v6->sin6_addr) != 1) {
      error = "bad address " + options_.address;
      return false;
    }
    address_length = sizeof(sockaddr_in6);
    flags |= MHD_USE_IPv6;
  } else {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(options_.port));
    if (inet_pton(AF_INET, options_.address.c_str(), &v4->sin_addr) != 1) {
      error = "bad address " + options_.address;
      return false;
    }
  }
  daemon_ = MHD_start_daemon(
      flags, 0, nullptr, nullptr, &HostCallbacks::Access, this,
      MHD_OPTION_THREAD_POOL_SIZE, options_.threads,
      MHD_OPTION_CONNECTION_LIMIT, ServerLimit(options_.max_connections, options_.threads),
      MHD_OPTION_CONNECTION_TIMEOUT, options_.idle_timeout,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemory(options_.max_headers),
      MHD_OPTION_URI_LOG_CALLBACK, &HostCallbacks::UriLog, this,
      MHD_OPTION_NOTIFY_COMPLETED, &HostCallbacks::Completed, this,
      MHD_OPTION_NOTIFY_CONNECTION, &HostCallbacks::NotifyConnection, this,
      MHD_OPTION_END);
  if (daemon_ == nullptr) {
    error = std::string("cannot start the HTTP server: ") + std::strerror(errno);
    return false;
  }
  GateLimits limits;
  limits.max_per_address = options_.max_per_address;
  limits.head_timeout = std::chrono::seconds(options_.request_timeout);
  limits.max_head = options_.max_headers;
  limits.max_body = options_.max_body;
  limits.max_waiting = WaitingLimit(options_.max_connections);
  limits.max_server = options_.max_connections;
  gate_ = std::make_unique<ConnectionGate>(limits, [this](int fd, const sockaddr* from, socklen_t length) {
    // The gate keeps the count, so only a server out of memory refuses;
    // the socket is closed then.
    if (MHD_add_connection(daemon_, fd, from, length) == MHD_YES) return true;
    LogLine("connection refused by the server");
    return false;
  });
  if (!gate_->Start(reinterpret_cast<sockaddr*>(&address), address_length, error)) {
    error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) + ": " + error;
    gate_.reset();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    return false;
  }
  port_ = gate_->Port();
  return true;
}

void HttpHost::AnswerLeftovers() {
  std::lock_guard lock(mutex_);
  for (RequestContext* ctx = in_extension_; ctx != nullptr; ctx = ctx->next) {
    std::lock_guard ctx_lock(ctx->mutex);
    ctx->abandoned = true;
    ctx->status = MHD_HTTP_SERVICE_UNAVAILABLE;
    ctx->response_headers.clear();
    ctx->response_body = "<html><body><h1>Service Unavailable</h1></body></html>\n";
    if (ctx->phase == RequestContext::Phase::kSuspended) {
      ctx->phase = RequestContext::Phase::kResumed;
      MHD_resume_connection(ctx->connection);
    }
  }
}

void HttpHost::AwaitPagesUnderWay() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options_.stop_timeout);
  std::unique_lock lock(mutex_);
  while (in_extension_ != nullptr && std::chrono::steady_clock::now() < deadline) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.lock();
  }
}

bool HttpHost::Stop() {
  if (daemon_ == nullptr) return true;
  // No new connection from here on; requests on open connections are
  // answered 503 when they name a page. Pages under way finish (a page
  // cut off half-way may have written half its data), up to the stop
  // timeout; then the extension stops the rest.
  gate_->StopAccepting();
  stopping_.store(true);
  AwaitPagesUnderWay();
  bool terminated = extension_ == nullptr || extension_->TerminateExtension(HSE_TERM_MUST_UNLOAD);
  AnswerLeftovers();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLeftoverDrainMilliseconds);
  while (open_requests_.load() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  gate_->Stop();
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
  return terminated;
}

}  // namespace isapi
