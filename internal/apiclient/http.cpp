/*
 * Runs HTTP transfers on libcurl and holds the header, status and error-text helpers around them.
 * CurlDoer::send sets up one transfer, lets on_header collect the reply's head, and alternates
 * between moving data and waiting, checking after each wait for cancellation and for a stall. The
 * collected head, status and body then become the Response. Transport failures leave as
 * transport_error, whereas an HTTP status such as 404 is an ordinary reply.
 */
#include "internal/apiclient/http.hpp"

#include <cerrno>
#include <cstdlib>

#include "build_revision.hpp"
#include "common/ascii.hpp"
#include "common/curl.hpp"
#include "internal/errors/errors.hpp"
#include "internal/text/quote.hpp"

namespace korvel::apiclient {
namespace {

// The status line's reason and the header fields of the last header block.
struct Head {
  std::string reason;
  std::vector<Header> headers;
};

// libcurl calls this for each header line, with data that is not null-terminated, so the size must
// be used. Returning anything but size * n would make libcurl abort the transfer.
size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* head = static_cast<Head*>(user);
  std::string line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a redirect or an interim reply) starts a new header block.
    head->headers.clear();
    head->reason.clear();
    // In "HTTP/1.1 404 Not Found" the spaces found are at 8 and 12, and the rest, trimmed of its
    // line end, is "Not Found". A status line without a reason leaves it empty, and send fills in
    // the standard one.
    auto sp1 = line.find(' ');
    if (sp1 != std::string::npos) {
      auto sp2 = line.find(' ', sp1 + 1);
      if (sp2 != std::string::npos) head->reason = std::string(ascii::trim(std::string_view(line).substr(sp2 + 1)));
    }
    return size * n;
  }
  // Splits at the first colon, so colons inside the value survive. The blank line that ends the
  // block has none and is skipped.
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    head->headers.push_back({std::string(ascii::trim(std::string_view(line).substr(0, colon))),
                             std::string(ascii::trim(std::string_view(line).substr(colon + 1)))});
  }
  return size * n;
}

// The multi handle that drives one transfer, so that a cancelled context wakes the wait.
class Multi {
 public:
  explicit Multi(CURL* easy) : multi_(curl_multi_init()), easy_(easy) {
    if (multi_ && easy_) curl_multi_add_handle(multi_, easy_);
  }
  // The easy handle is only borrowed: it is detached before the multi handle is freed, and its
  // owner cleans it up.
  ~Multi() {
    if (!multi_) return;
    if (easy_) curl_multi_remove_handle(multi_, easy_);
    curl_multi_cleanup(multi_);
  }
  // A copy would free the same multi handle twice.
  Multi(const Multi&) = delete;
  Multi& operator=(const Multi&) = delete;
  CURLM* get() const { return multi_; }

 private:
  CURLM* multi_;
  CURL* easy_;
};

// CURLOPT_NOPROXY overrides libcurl's own reading of the environment, so the user's list has to be
// merged in here.
std::string no_proxy_list() {
  // Loopback never goes through a proxy, as Go's default transport has it.
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    if (const char* v = std::getenv(name); v && *v) {
      list = std::string(v) + "," + list;
      break;
    }
  }
  return list;
}

class CurlDoer : public Doer {
 public:
  explicit CurlDoer(CurlOptions o) : o_(o) {}

  Response send(const Request& req) override {
    // Returns the error instead of throwing it, so each exit below is a visible throw.
    auto fail = [&](const std::string& why, std::exception_ptr cause = nullptr) {
      return transport_error(req, why, cause);
    };
    // A context that has already ended fails here, before any connection is opened. The Canceled
    // cause lets callers tell this from a network failure.
    if (req.ctx.done()) throw fail("context canceled", std::make_exception_ptr(cancel::Canceled()));
    curl::Options options;
    options.connect_timeout = o_.connect_timeout;
    options.user_agent = user_agent();
    options.max_error_body_bytes = kMaxErrorBodyBytes;
    curl::Transfer t(req.url, options);
    if (!t) throw fail("cannot start an HTTP transfer");
    CURL* h = t.handle();
    // on_header writes here through a raw pointer, so it must stay in place until the transfer is
    // over.
    Head head;
    const std::string no_proxy = no_proxy_list();
    curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &head);
    t.set_request(req.method, req.body, req.headers);
    // Declared after the Transfer and so destroyed before it: the easy handle leaves the multi
    // handle while it still exists, on a throw as well.
    Multi m(h);
    if (!m.get()) throw fail("cannot start an HTTP transfer");

    // Drive the transfer, waking when the context ends; stop a transfer that moves nothing. The
    // limit counts in milliseconds, finer than libcurl's own stall limit.
    auto last_progress = std::chrono::steady_clock::now();
    // No real count is negative, so the first pass always registers as progress and starts the
    // clock.
    curl_off_t last_bytes = -1;
    int running = 1;
    while (running) {
      CURLMcode mc = curl_multi_perform(m.get(), &running);
      if (mc != CURLM_OK) throw fail(curl_multi_strerror(mc));
      // Skips a pointless wait once the transfer has ended.
      if (!running) break;
      // A context with a descriptor wakes the poll at once; a negative one means there is nothing
      // to watch. The 200 ms cap brings the loop back to the checks below even when no socket
      // stirs.
      curl_waitfd extra{req.ctx.fd(), CURL_WAIT_POLLIN, 0};
      mc = curl_multi_poll(m.get(), req.ctx.fd() >= 0 ? &extra : nullptr, req.ctx.fd() >= 0 ? 1 : 0, 200, nullptr);
      if (mc != CURLM_OK) throw fail(curl_multi_strerror(mc));
      if (req.ctx.done()) throw fail("context canceled", std::make_exception_ptr(cancel::Canceled()));
      curl_off_t up = 0, down = 0;
      curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &up);
      curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &down);
      // Counts uploaded bytes and header lines too, so a long upload or a reply that has sent only
      // headers is not taken for a stall. Any change counts as progress, even a drop when
      // on_header clears the list.
      curl_off_t bytes = up + down + static_cast<curl_off_t>(head.headers.size());
      auto now = std::chrono::steady_clock::now();
      if (bytes != last_bytes) {
        last_bytes = bytes;
        last_progress = now;
      } else if (now - last_progress >= o_.stall_limit) {
        // Whole seconds are worded as such: 60000 gives "60s", 1500 gives "1500ms".
        auto ms = o_.stall_limit.count();
        std::string d = ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
        throw fail("the server sent nothing for " + d + "; giving up");
      }
    }
    CURLcode rc = CURLE_OK;
    int left = 0;
    // curl_multi_perform reports only trouble with the multi handle; the transfer's own result
    // comes through this queue.
    while (CURLMsg* msg = curl_multi_info_read(m.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
    }
    // A result that error_body_cut accepts is not a failure: the reply is still built, with the
    // body held so far.
    if (rc != CURLE_OK && !t.error_body_cut(rc)) throw fail(t.error_text(rc));
    Response resp;
    resp.status = static_cast<int>(t.response_code());
    resp.reason = head.reason.empty() ? status_text(resp.status) : std::move(head.reason);
    resp.headers = std::move(head.headers);
    resp.body = t.take_body();
    return resp;
  }

 private:
  CurlOptions o_;
};

}  // namespace

// Names match without regard to case, and the earliest of repeated fields is returned.
std::optional<std::string> first_header(const std::vector<Header>& headers, const std::string& name) {
  for (const auto& h : headers) {
    if (ascii::iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// Removes every field of that name, whatever its case, before appending, so exactly one remains
// and it moves to the end of the list.
void set_header(std::vector<Header>& headers, const std::string& name, const std::string& value) {
  std::erase_if(headers, [&](const Header& h) { return ascii::iequals(h.name, name); });
  headers.push_back({name, value});
}

std::string user_agent() { return std::string("korvel/") + KORVEL_BUILD_REVISION; }

errors::Error transport_error(const Request& req, const std::string& why, std::exception_ptr cause) {
  // Go writes the method in title case: Get "url": ...
  std::string method = ascii::to_lower(req.method);
  // "GET" is lowered to "get", then its first letter is restored: "Get". The check keeps an empty
  // method from being indexed.
  if (!method.empty()) method[0] = req.method[0];
  return errors::Error(method + " " + text::quote(req.url) + ": " + why, cause);
}

// An unknown code without a reason gives the bare number, with no trailing space.
std::string Response::status_line() const {
  std::string r = reason.empty() ? status_text(status) : reason;
  return std::to_string(status) + (r.empty() ? "" : " " + r);
}

std::string status_text(int s) {
  switch (s) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 422: return "Unprocessable Entity";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

CurlOptions CurlOptions::from_environment() {
  CurlOptions o;
  // strtoll reports overflow only through errno, hence the reset. The end check refuses trailing
  // text such as "500ms", and zero or negative numbers leave the default limit in place.
  if (const char* v = std::getenv("KORVEL_HTTP_IDLE_MS"); v && *v) {
    char* end = nullptr;
    errno = 0;
    const long long ms = std::strtoll(v, &end, 10);
    if (errno == 0 && *end == '\0' && ms > 0) o.stall_limit = std::chrono::milliseconds(ms);
  }
  return o;
}

std::shared_ptr<Doer> new_curl_doer(CurlOptions options) { return std::make_shared<CurlDoer>(options); }

}  // namespace korvel::apiclient
