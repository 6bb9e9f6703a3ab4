#pragma once
// The one libcurl set-up of both programs: the process-wide start, the easy handle and the header
// list owned for the length of a transfer, the answer's body gathered up to a cap, time-outs, TLS
// verification and error texts. Each caller keeps its own policy on top (the updater's https-only
// fetch and progress, the API client's idle limit, the webhooks' address checks) by setting the
// options only it needs on handle().
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::curl {

// Starts libcurl for the process once; curl_global_init may not race another thread's transfer,
// so every handle is made after it. Calling it again does nothing.
void global_init();

// A request's header lines ("Name: value"; "Name:" removes one libcurl would add), freed with it.
class HeaderList {
 public:
  HeaderList() = default;
  ~HeaderList();
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;

  void add(const std::string& line);
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// What every transfer states: where it may go, how long it may take, how much it may bring back.
struct Options {
  // Schemes allowed for the address and for every redirect ("https", "http,https").
  std::string protocols = "http,https";
  long max_redirects = 10;
  // Time to set up the connection (TCP and TLS).
  std::chrono::milliseconds connect_timeout{30000};
  // The whole transfer; none when zero.
  std::chrono::milliseconds timeout{0};
  // A transfer moving under one byte a second for this long ends; none when zero.
  std::chrono::seconds stall_limit{0};
  // The answer's body; a longer one ends the transfer and too_large() tells so.
  std::uint64_t max_body_bytes = std::numeric_limits<std::uint64_t>::max();
  // The body of an answer with a status of 400 or more: only this much of it is read, and the
  // transfer ends there (error_body_cut() tells so). A refusal needs no more to be understood.
  std::uint64_t max_error_body_bytes = std::numeric_limits<std::uint64_t>::max();
  std::string user_agent;
};

// One easy handle set up for `url` by `options`, with TLS verification on and no signals. The body of
// the answer is gathered in memory. Not movable: libcurl holds pointers into it.
class Transfer {
 public:
  // Bytes received so far and the whole size (0 while unknown); false ends the transfer with
  // CURLE_ABORTED_BY_CALLBACK.
  using Progress = std::function<bool(std::uint64_t received, std::uint64_t total)>;

  Transfer(const std::string& url, const Options& options);
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // False when libcurl could not make a handle; nothing may be sent then.
  explicit operator bool() const { return handle_ != nullptr; }
  CURL* handle() const { return handle_.get(); }

  // The method, body and headers (anything with `name` and `value`) of an API call, sent the way
  // Go's client sends them: a plain POST (so that a redirect is followed as browsers do), HEAD
  // without a body, any other method with an empty body when it has none; no form content type
  // that the caller did not give, no "Expect: 100-continue", and any encoding libcurl can decode
  // accepted. The body is sent from the caller's string, which must outlive the transfer.
  template <class Headers>
  void set_request(std::string_view method, const std::optional<std::string>& body, const Headers& headers) {
    for (const auto& header : headers) add_header(header.name, header.value);
    finish_request(method, body);
  }

  void on_progress(Progress progress);

  // Runs the transfer on this thread (callers driving it through a multi handle do not).
  CURLcode perform();

  // Whether the answer passed the body cap (by its announced length or by what arrived).
  bool too_large(CURLcode code) const;
  // Whether the transfer ended because a refusal's body reached max_error_body_bytes: the
  // answer is then complete enough, with the body cut there.
  bool error_body_cut(CURLcode code) const { return error_body_cut_ && code == CURLE_WRITE_ERROR; }
  // libcurl's detailed text of a failure when it gave one, else the code's own text.
  std::string error_text(CURLcode code) const;
  long response_code() const;
  std::string take_body() { return std::move(body_); }

 private:
  void add_header(std::string_view name, std::string_view value);
  void finish_request(std::string_view method, const std::optional<std::string>& body);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user);
  static int on_xferinfo(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t);

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle_{nullptr, &curl_easy_cleanup};
  char error_[CURL_ERROR_SIZE] = {};
  std::uint64_t max_body_bytes_;
  std::uint64_t max_error_body_bytes_;
  std::string body_;
  bool body_cut_ = false;
  bool error_body_cut_ = false;
  Progress progress_;
  HeaderList headers_;
  bool has_content_type_ = false;
};

}  // namespace korvel::curl
