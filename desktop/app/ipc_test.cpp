/*
 * Feeds hand-built requests to read_ipc_request and checks which side of the returned variant
 * comes back: a CommandCall to dispatch, or an HttpResponse to send at once. Requests start from
 * one valid POST, and a test then changes just the part it is about, so a refusal can be traced to
 * that change. Answers built straight from a Reply are checked as well, down to their exact
 * bodies. No window or web view is needed.
 */
#include "desktop/app/ipc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace korvel::desktop::shell {
namespace {

// Gives a request that passes the page, origin and method checks as it stands. Header names are in
// lower case because read_ipc_request looks them up as "content-type" and "origin".
HttpRequest call_request(std::string name, std::string body = "{}", std::string content_type = "application/json") {
  HttpRequest r;
  r.method = "POST";
  r.uri = "ipc://localhost/" + name;
  r.headers = {{"content-type", content_type}, {"origin", std::string(kAppOrigin)}};
  r.body = std::move(body);
  r.page_uri = "korvel-app://localhost/index.html";
  return r;
}

std::string header(const HttpResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<none>";
}

TEST(Ipc, JsonCallCarriesNameArgumentsHeadersAndTheViewsWindow) {
  // The "main" expected below comes from the label argument; nothing in the request names a
  // window.
  auto request = call_request("secret_get", R"({"name":"refresh-token","extra":[1]})");
  request.headers["x-vault"] = "v1";
  const auto outcome = read_ipc_request(request, "main");
  const auto* call = std::get_if<CommandCall>(&outcome);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->name, "secret_get");
  EXPECT_EQ(call->window, "main");
  EXPECT_EQ(std::get<nlohmann::json>(call->payload)["name"], "refresh-token");
  EXPECT_EQ(call->headers.at("x-vault"), "v1");
}

TEST(Ipc, BodiesByContentType) {
  struct Case {
    const char* content_type;
    std::string body;
    bool json;
  };
  const Case cases[] = {
      {"application/json", "{\"a\":1}", true},
      {"Application/JSON; charset=utf-8", "{\"a\":1}", true},
      {"application/json", "", true},  // no body: no arguments
      {"application/octet-stream", std::string("\x00\xff raw", 6), false},
      {"text/plain", "{\"a\":1}", false},  // not declared JSON: raw bytes, never guessed
      {"", "abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content_type);
    auto request = call_request("vault_fs_write", c.body, c.content_type);
    // An empty type in the table stands for a request with no Content-Type header at all, which
    // media_type turns into an empty string, so the body stays raw bytes.
    if (*c.content_type == 0) request.headers.erase("content-type");
    const auto outcome = read_ipc_request(request, "main");
    const auto* call = std::get_if<CommandCall>(&outcome);
    ASSERT_NE(call, nullptr);
    if (c.json) {
      ASSERT_TRUE(std::holds_alternative<nlohmann::json>(call->payload));
      // The blank body passes here too, because it is replaced by an empty object instead of being
      // parsed.
      EXPECT_TRUE(std::get<nlohmann::json>(call->payload).is_object());
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(call->payload));
      EXPECT_EQ(std::get<std::string>(call->payload), request.body);
    }
  }
}

// The refusal goes through ipc_response, so its text arrives as a quoted JSON string and carries
// the CORS header; without that header the page could not read why its call failed.
TEST(Ipc, MalformedJsonIsAClearErrorNotACall) {
  const auto outcome = read_ipc_request(call_request("about_info", "{nope"), "main");
  const auto* response = std::get_if<HttpResponse>(&outcome);
  ASSERT_NE(response, nullptr);
  EXPECT_EQ(response->status, 400);
  EXPECT_EQ(response->body, "\"invalid JSON in the body of the call to about_info\"");
  EXPECT_EQ(header(*response, "Access-Control-Allow-Origin"), "korvel-app://localhost");
}

TEST(Ipc, CallsFromElsewhereAreRefused) {
  struct Case {
    const char* what;
    std::string page;
    std::string origin;
    std::string label;
  };
  // Each row spoils one condition and keeps the other two valid, so dropping a single check from
  // read_ipc_request makes a row fail. The text "null" is what browsers send as the Origin of an
  // opaque page, and the last row would slip through a bare prefix comparison of the host.
  const Case cases[] = {
      {"a view that is not ours", "korvel-app://localhost/index.html", std::string(kAppOrigin), ""},
      {"a page off our files", "https://evil.example/", std::string(kAppOrigin), "main"},
      {"a foreign origin", "korvel-app://localhost/index.html", "https://evil.example", "main"},
      {"an opaque origin", "korvel-app://localhost/index.html", "null", "main"},
      {"a look-alike host", "korvel-app://localhost.evil/x", std::string(kAppOrigin), "main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto request = call_request("about_info");
    request.page_uri = c.page;
    request.headers["origin"] = c.origin;
    const auto outcome = read_ipc_request(request, c.label);
    const auto* response = std::get_if<HttpResponse>(&outcome);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->status, 403);
    EXPECT_EQ(response->body, "\"command calls are accepted only from the program's own pages\"");
  }
}

// The preflight is answered before the POST check; in the other order OPTIONS would get 405 and
// the browser would never send the real call.
TEST(Ipc, PreflightAndOtherMethods) {
  auto options = call_request("about_info", "");
  options.method = "OPTIONS";
  auto outcome = read_ipc_request(options, "main");
  auto* preflight = std::get_if<HttpResponse>(&outcome);
  ASSERT_NE(preflight, nullptr);
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(header(*preflight, "Access-Control-Allow-Origin"), "korvel-app://localhost");
  EXPECT_EQ(header(*preflight, "Access-Control-Allow-Methods"), "POST");
  // Searches for each name inside the one comma-separated header value.
  for (const char* name : {"x-vault", "x-name", "x-expect"}) {
    EXPECT_NE(header(*preflight, "Access-Control-Allow-Headers").find(name), std::string::npos) << name;
  }

  auto get = call_request("about_info", "");
  get.method = "GET";
  // Overwrites the answer that preflight points into, so the preflight checks have to come before
  // this.
  outcome = read_ipc_request(get, "main");
  ASSERT_TRUE(std::holds_alternative<HttpResponse>(outcome));
  EXPECT_EQ(std::get<HttpResponse>(outcome).status, 405);
}

// Odd names still become calls; whether a command exists is not decided while reading the request.
TEST(Ipc, TheNameIsTakenAsCalledForTheNotFoundText) {
  for (const char* name : {"About_info", "about_info%20", "about-info", "a/b"}) {
    const auto outcome = read_ipc_request(call_request(name), "main");
    ASSERT_TRUE(std::holds_alternative<CommandCall>(outcome)) << name;
    const auto& call = std::get<CommandCall>(outcome);
    const HttpResponse response = command_not_found(call.name);
    EXPECT_EQ(response.status, 400);
    // The expected text is built from call.name rather than from the loop's name, so the test does
    // not fix how uri_path treats an escape such as %20.
    EXPECT_EQ(response.body, nlohmann::json("Command " + call.name + " not found").dump());
  }
  EXPECT_EQ(command_not_found("nope").body, "\"Command nope not found\"");
}

TEST(Ipc, Replies) {
  const HttpResponse json = ipc_response(Reply::json_text(R"({"a":1})"));
  EXPECT_EQ(json.status, 200);
  EXPECT_EQ(json.content_type, "application/json");
  EXPECT_EQ(json.body, R"({"a":1})");

  // The length is given because the first byte is zero, and a plain C string would end there.
  const HttpResponse raw = ipc_response(Reply::raw(std::string("\x00\x01\xff", 3)));
  EXPECT_EQ(raw.status, 200);
  EXPECT_EQ(raw.content_type, "application/octet-stream");
  EXPECT_EQ(raw.body, std::string("\x00\x01\xff", 3));

  const HttpResponse error = ipc_response(Reply::error("command secret_get missing required key name"));
  EXPECT_EQ(error.status, 400);
  EXPECT_EQ(error.content_type, "application/json");
  EXPECT_EQ(error.body, "\"command secret_get missing required key name\"");

  // A system error text that is not UTF-8 still reaches the page as valid JSON.
  const HttpResponse bad = ipc_response(Reply::error("disk \xff \"full\"\n"));
  EXPECT_TRUE(nlohmann::json::accept(bad.body));
  // The stray byte comes back as the three bytes of U+FFFD, while the quotes and the newline
  // survive the round trip through JSON escaping.
  EXPECT_EQ(nlohmann::json::parse(bad.body).get<std::string>(), "disk \xef\xbf\xbd \"full\"\n");

  for (const auto& r : {json, raw, error}) {
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "korvel-app://localhost");
  }
}

}  // namespace
}  // namespace korvel::desktop::shell
