/*
 * Answers HTTP requests on a loopback port with whatever the test's handler returns and keeps a
 * copy of each request it could read. The constructor opens the port and starts one thread, on
 * which accept and serve alternate, so one connection is finished before the next is taken.
 * Callers read the recorded requests under a mutex; the destructor stops the loop and joins the
 * thread.
 */
#include "internal/webhooks/testing/fakehttp.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cctype>

namespace korvel::webhooks::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct FakeHttpServer::State {
  Handler handler;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  mutable std::mutex mu;
  std::vector<Request> requests;  // guarded by mu

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) return;
      serve(std::move(socket));
      accept();
    });
  }

  void serve(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    stream.expires_after(std::chrono::seconds(30));  // a safety net against a stuck client
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    beast::error_code ec;
    http::read(stream, buffer, req, ec);
    if (ec) return;
    Request r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    for (const auto& f : req) {
      std::string name(f.name_string());
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A header sent twice keeps only its last value.
      r.headers[name] = std::string(f.value());
    }
    r.body = req.body();
    {
      // The lock is released before the handler runs, so the handler may itself call requests(),
      // and the request is on record before its answer goes out.
      std::lock_guard<std::mutex> lock(mu);
      requests.push_back(r);
    }
    Response answer = handler(r);
    http::response<http::string_body> res{static_cast<http::status>(answer.status), 11};
    res.set(http::field::content_type, "application/json");
    res.keep_alive(false);
    res.body() = answer.body;
    if (answer.chunked) {
      res.chunked(true);
    } else {
      res.prepare_payload();
    }
    http::write(stream, res, ec);
    stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  }
};

FakeHttpServer::FakeHttpServer(Handler handler) : state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
  // Port 0 lets the system pick a free port, which url() reads back from the acceptor.
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(ep.protocol());
  state_->acceptor.set_option(asio::socket_base::reuse_address(true));
  state_->acceptor.bind(ep);
  state_->acceptor.listen();
  // Queued before the thread starts, because run() returns at once when io has no work.
  state_->accept();
  thread_ = std::thread([s = state_] { s->io.run(); });
}

FakeHttpServer::~FakeHttpServer() {
  // stop() does not interrupt a request being served; the join waits for it to finish.
  state_->io.stop();
  thread_.join();
}

std::string FakeHttpServer::url() const {
  return "http://127.0.0.1:" + std::to_string(state_->acceptor.local_endpoint().port());
}

std::vector<FakeHttpServer::Request> FakeHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->requests;
}

}  // namespace korvel::webhooks::testing
