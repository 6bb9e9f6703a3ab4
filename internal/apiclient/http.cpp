#include "internal/apiclient/http.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "build_revision.hpp"
#include "common/ascii.hpp"
#include "internal/errors/errors.hpp"
#include "internal/text/quote.hpp"

namespace korvel::apiclient {
namespace {

std::string trim_ws(std::string s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Go writes the method of a transport error in title case: Get "url": ...
std::string method_word(const std::string& m) {
  if (m.empty()) return m;
  std::string out(1, m[0]);
  out += ascii::to_lower(m.substr(1));
  return out;
}

struct Transfer {
  Response resp;
  bool in_headers = true;
  std::chrono::steady_clock::time_point last_progress;
  curl_off_t last_bytes = -1;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after a redirect or an interim reply) starts a new header block.
    t->resp.headers.clear();
    t->resp.reason.clear();
    auto sp1 = line.find(' ');
    if (sp1 != std::string::npos) {
      auto sp2 = line.find(' ', sp1 + 1);
      if (sp2 != std::string::npos) t->resp.reason = trim_ws(line.substr(sp2 + 1));
    }
    return size * n;
  }
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    t->resp.headers.push_back({trim_ws(line.substr(0, colon)), trim_ws(line.substr(colon + 1))});
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  static_cast<Transfer*>(user)->resp.body.append(data, size * n);
  return size * n;
}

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
  explicit CurlDoer(CurlOptions o) : o_(o) { global_init(); }

  Response send(const Request& req) override {
    auto fail = [&](const std::string& why, std::exception_ptr cause = nullptr) -> errors::Error {
      return errors::Error(method_word(req.method) + " " + text::quote(req.url) + ": " + why, cause);
    };
    if (req.ctx.done()) throw fail("context canceled", std::make_exception_ptr(cancel::Canceled()));
    CURL* h = curl_easy_init();
    CURLM* m = curl_multi_init();
    if (!h || !m) {
      if (h) curl_easy_cleanup(h);
      if (m) curl_multi_cleanup(m);
      throw fail("cannot start an HTTP transfer");
    }
    curl_slist* hdrs = nullptr;
    struct Cleanup {
      CURL* h;
      CURLM* m;
      curl_slist*& hdrs;
      ~Cleanup() {
        curl_multi_remove_handle(m, h);
        curl_easy_cleanup(h);
        curl_multi_cleanup(m);
        curl_slist_free_all(hdrs);
      }
    } cleanup{h, m, hdrs};

    Transfer t;
    char errbuf[CURL_ERROR_SIZE] = {};
    std::string no_proxy = no_proxy_list();
    std::string ua = std::string("korvel/") + KORVEL_BUILD_REVISION;
    curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, no_proxy.c_str());
    curl_easy_setopt(h, CURLOPT_USERAGENT, ua.c_str());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o_.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    if (req.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (req.method == "POST") {
      // A plain POST (not a custom method) so that a redirect is followed the way browsers do.
      curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }
    if (req.body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body->data());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
    } else if (req.method != "GET" && req.method != "HEAD") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    }
    bool has_ct = false;
    for (const auto& hd : req.headers) {
      if (ascii::iequals(hd.name, "Content-Type")) has_ct = true;
      hdrs = curl_slist_append(hdrs, (hd.name + ": " + hd.value).c_str());
    }
    // libcurl would add its form content type to a body without one; a raw body has none here.
    if (!has_ct) hdrs = curl_slist_append(hdrs, "Content-Type:");
    hdrs = curl_slist_append(hdrs, "Expect:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
    curl_multi_add_handle(m, h);

    // Drive the transfer, waking when the context ends; stop a transfer that moves nothing.
    t.last_progress = std::chrono::steady_clock::now();
    int running = 1;
    while (running) {
      CURLMcode mc = curl_multi_perform(m, &running);
      if (mc != CURLM_OK) throw fail(curl_multi_strerror(mc));
      if (!running) break;
      curl_waitfd extra{req.ctx.fd(), CURL_WAIT_POLLIN, 0};
      mc = curl_multi_poll(m, req.ctx.fd() >= 0 ? &extra : nullptr, req.ctx.fd() >= 0 ? 1 : 0, 200, nullptr);
      if (mc != CURLM_OK) throw fail(curl_multi_strerror(mc));
      if (req.ctx.done()) throw fail("context canceled", std::make_exception_ptr(cancel::Canceled()));
      curl_off_t up = 0, down = 0;
      curl_easy_getinfo(h, CURLINFO_SIZE_UPLOAD_T, &up);
      curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &down);
      curl_off_t bytes = up + down + static_cast<curl_off_t>(t.resp.headers.size());
      auto now = std::chrono::steady_clock::now();
      if (bytes != t.last_bytes) {
        t.last_bytes = bytes;
        t.last_progress = now;
      } else if (now - t.last_progress >= o_.stall_limit) {
        auto ms = o_.stall_limit.count();
        std::string d = ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
        throw fail("the server sent nothing for " + d + "; giving up");
      }
    }
    CURLcode rc = CURLE_OK;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
      if (msg->msg == CURLMSG_DONE) rc = msg->data.result;
    }
    if (rc != CURLE_OK) throw fail(errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
    long code = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    t.resp.status = static_cast<int>(code);
    if (t.resp.reason.empty()) t.resp.reason = status_text(t.resp.status);
    return std::move(t.resp);
  }

 private:
  CurlOptions o_;
};

}  // namespace

std::optional<std::string> first_header(const std::vector<Header>& headers, const std::string& name) {
  for (const auto& h : headers) {
    if (ascii::iequals(h.name, name)) return h.value;
  }
  return std::nullopt;
}

void set_header(std::vector<Header>& headers, const std::string& name, const std::string& value) {
  std::erase_if(headers, [&](const Header& h) { return ascii::iequals(h.name, name); });
  headers.push_back({name, value});
}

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
