#include "internal/syncclient/apierror.hpp"

namespace korvel::syncclient {

APIError::APIError(int status, std::string code, std::string detail, std::vector<apiclient::CommitConflict> conflicts)
    : errors::Error("korvel API: " + std::to_string(status) + " " + code + ": " + detail),
      status(status),
      code(std::move(code)),
      detail(std::move(detail)),
      conflicts(std::move(conflicts)) {}

APIError api_error(const apiclient::Response& reply) {
  ErrorBody body;
  try {
    // The transport reads no more than this of a refusal; a reply made otherwise is cut here too.
    std::string_view text(reply.body);
    if (text.size() > apiclient::kMaxErrorBodyBytes) text = text.substr(0, apiclient::kMaxErrorBodyBytes);
    body = apiclient::from_json<ErrorBody>(text);
  } catch (const std::exception&) {
    body = ErrorBody{};
  }
  std::string detail = body.detail.empty() ? body.title : body.detail;
  return APIError(reply.status, body.code, detail, body.conflicts);
}

}  // namespace korvel::syncclient
