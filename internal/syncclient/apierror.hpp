#pragma once
// The one error of every server reply with an unexpected status, and the reading of replies
// against their accepted statuses.
#include <initializer_list>
#include <string>
#include <vector>

#include "internal/apiclient/http.hpp"
#include "internal/apiclient/types.hpp"
#include "internal/errors/errors.hpp"

namespace korvel::syncclient {

class APIError : public errors::Error {
 public:
  APIError(int status, std::string code, std::string detail, std::vector<apiclient::CommitConflict> conflicts = {});
  int status;
  std::string code;
  std::string detail;  // the body's detail, or its title when detail is missing or empty
  std::vector<apiclient::CommitConflict> conflicts;
};

// The error body as far as the companion reads it.
struct ErrorBody {
  static constexpr const char* kRecordName = "ErrorBody";
  std::string code;
  std::vector<apiclient::CommitConflict> conflicts;
  std::string detail;
  std::string title;
  template <class V> void visit(V& v) { v("code", code); v("conflicts", conflicts); v("detail", detail); v("title", title); }
};

// The APIError of a refused reply: at most 1 MiB of its body is read as the error object; a body
// that does not decode leaves the fields empty.
APIError api_error(const apiclient::Response& reply);

// Accepts the reply when its status is one of accepted, decoding the body into target; otherwise
// throws api_error(reply). A body that does not decode throws the decoding error.
template <class T>
void decode(const apiclient::Response& reply, T* target, std::initializer_list<int> accepted) {
  for (int s : accepted) {
    if (reply.status == s) {
      if (target) *target = apiclient::from_json<T>(reply.body);
      return;
    }
  }
  throw api_error(reply);
}
inline void decode(const apiclient::Response& reply, std::initializer_list<int> accepted) {
  decode<ErrorBody>(reply, nullptr, accepted);
}

}  // namespace korvel::syncclient
