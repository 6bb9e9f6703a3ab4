/*
 * Runs one HTTP transfer through a libcurl easy handle and collects its answer in memory. The
 * constructor sets the limits, add_header gathers lines, finish_request fixes the method, body and
 * header list, and perform blocks until the transfer ends. Meanwhile libcurl calls back into
 * on_body and on_xferinfo through a pointer to the Transfer, which must therefore stay at one
 * address. Afterwards the returned code and the flags set by on_body tell an oversized answer from
 * other failures.
 */
#include "common/curl.hpp"

#include <mutex>

#include "common/ascii.hpp"

namespace korvel::curl {

void global_init() {
  // Transfers may be built on several threads at once; call_once runs the setup a single time and
  // makes the others wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HeaderList::~HeaderList() { curl_slist_free_all(list_); }

// curl_slist_append copies the line, so add_header can pass a local string.
void HeaderList::add(const std::string& line) { list_ = curl_slist_append(list_, line.c_str()); }

Transfer::Transfer(const std::string& url, const Options& options)
    : max_body_bytes_(options.max_body_bytes), max_error_body_bytes_(options.max_error_body_bytes) {
  global_init();
  handle_.reset(curl_easy_init());
  if (!handle_) return;
  CURL* h = handle_.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_);
  // Keeps libcurl from using signals for its timeouts, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
  // Redirects are held to the same protocols as the first URL, so a server can't send the transfer
  // on to another scheme.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  if (options.timeout.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  if (options.stall_limit.count() > 0) {
    // Under one byte per second for the whole of stall_limit ends the transfer; libcurl reads the
    // time as seconds.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_limit.count()));
  }
  // A limit that doesn't fit curl_off_t is not passed on. on_body checks the size in either case,
  // which also covers answers that announce none.
  if (max_body_bytes_ < static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max())) {
    // An answer that announces a larger size is refused before its body comes.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes_));
  }
  if (!options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
}

void Transfer::add_header(std::string_view name, std::string_view value) {
  if (ascii::iequals(name, "Content-Type")) has_content_type_ = true;
  std::string line(name);
  line += ": ";
  line += value;
  headers_.add(line);
}

// Call after the last add_header, because the Content-Type decision and the header list are
// settled here.
void Transfer::finish_request(std::string_view method, const std::optional<std::string>& body) {
  CURL* h = handle_.get();
  if (method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
  }
  if (body) {
    // libcurl keeps this pointer without copying, so the body must outlive perform. The explicit
    // size lets zero bytes through.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else if (method != "GET" && method != "HEAD") {
    // Without fields libcurl would read the body from standard input.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  // libcurl would give a body without a content type its form type.
  if (!has_content_type_) headers_.add("Content-Type:");
  // A name with nothing after the colon removes libcurl's own header. Without this, a larger
  // upload could pause for a "100 Continue" reply.
  headers_.add("Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
}

void Transfer::on_progress(Progress progress) {
  progress_ = std::move(progress);
  // Progress is off by default in libcurl, and the callback would not be called.
  curl_easy_setopt(handle_.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle_.get(), CURLOPT_XFERINFOFUNCTION, &Transfer::on_xferinfo);
  curl_easy_setopt(handle_.get(), CURLOPT_XFERINFODATA, this);
}

CURLcode Transfer::perform() { return curl_easy_perform(handle_.get()); }

bool Transfer::too_large(CURLcode code) const {
  // A write error alone isn't enough: on_body also causes one when it shortens an error answer,
  // and that case sets error_body_cut_ instead.
  return code == CURLE_FILESIZE_EXCEEDED || (body_cut_ && code == CURLE_WRITE_ERROR);
}

std::string Transfer::error_text(CURLcode code) const {
  // The buffer holds the more specific message, when libcurl wrote one.
  return error_[0] != '\0' ? std::string(error_) : std::string(curl_easy_strerror(code));
}

long Transfer::response_code() const {
  long status = 0;
  curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::size_t Transfer::on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Subtracting the stored size avoids the overflow that adding n to it could cause. With a limit
  // of 10 and 8 bytes stored, a chunk of 5 exceeds the 2 left, so 2 are kept and the transfer
  // ends.
  if (t->max_error_body_bytes_ != std::numeric_limits<std::uint64_t>::max() && t->response_code() >= 400 &&
      n > t->max_error_body_bytes_ - t->body_.size()) {
    t->body_.append(data, static_cast<std::size_t>(t->max_error_body_bytes_ - t->body_.size()));
    t->error_body_cut_ = true;
    return 0;  // ends the transfer; the answer stands with the body read so far
  }
  if (n > t->max_body_bytes_ - t->body_.size()) {
    t->body_cut_ = true;
    return 0;  // ends the transfer with a write error
  }
  t->body_.append(data, n);
  return n;
}

int Transfer::on_xferinfo(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  const auto* t = static_cast<const Transfer*>(user);
  if (!t->progress_) return 0;
  // libcurl passes the total first, and it is 0 while the size is unknown. A false from the
  // callback becomes 1, which aborts the transfer.
  return t->progress_(static_cast<std::uint64_t>(received), static_cast<std::uint64_t>(total)) ? 0 : 1;
}

}  // namespace korvel::curl
