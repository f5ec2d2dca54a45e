/*
 * Turns bytes from a Wire into a Request and builds the bytes of responses, with Beast doing the
 * parsing and formatting. ReadRequest alternates between feeding `pending` to the parser and
 * reading more, until the message is whole or a limit, a deadline or the stop descriptor ends it.
 * A response is either one string from Response, or StreamHead followed by Chunk for each piece
 * and an empty Chunk at the end.
 */
#include "mcp/http/message.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <sstream>

namespace brintel::mcp::http {
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

template <class Message>
void SetHeaders(Message& m, const Headers& headers) {
  // set replaces a field of the same name, so of a repeated name only the last value is sent.
  for (const auto& [name, value] : headers) m.set(name, value);
}

}  // namespace

std::string Request::Header(std::string_view name, bool* present) const {
  std::string out;
  bool found = false;
  for (const auto& [n, v] : headers) {
    if (!EqualFold(n, name)) continue;
    if (found) out += ", ";
    out += v;
    found = true;
  }
  // An absent header and an empty one both return "", and only `present` tells them apart.
  if (present != nullptr) *present = found;
  return out;
}

ReadOutcome ReadRequest(Wire& wire, std::string& pending, Request& req, const ReadTimes& times,
                        int stop_fd) {
  bhttp::request_parser<bhttp::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
  parser.body_limit(static_cast<std::uint64_t>(kMaxBodyBytes));
  // Lets one put go on from the headers into the body.
  parser.eager(true);
  // The deadline is a fixed point in time, so a client that trickles bytes does not extend it.
  auto deadline = Wire::Clock::now() + times.header;
  bool began = false, continued = false;
  for (;;) {
    // Feed what is there; Beast takes what it can and says what it needs.
    while (!pending.empty() && !parser.is_done()) {
      began = true;
      beast::error_code ec;
      const size_t used = parser.put(boost::asio::buffer(pending.data(), pending.size()), ec);
      // What the parser used is removed before the error is looked at, as need_more can come with
      // bytes consumed; the rest stays for the next put.
      pending.erase(0, used);
      if (ec == bhttp::error::need_more) break;
      if (ec == bhttp::error::header_limit) return ReadOutcome::kHeadersTooLarge;
      if (ec == bhttp::error::body_limit) return ReadOutcome::kBodyTooLarge;
      if (ec) return ReadOutcome::kMalformed;
      if (used == 0) break;
    }
    if (parser.is_done()) break;
    // Runs once, when the headers are complete but the body is not. With the default times,
    // headers done after 9 s still leave the body a full 60 s from then. A body that came along
    // with the headers has already left the loop, so no 100 Continue is sent for it.
    if (parser.is_header_done() && !continued) {
      continued = true;
      deadline = Wire::Clock::now() + times.body;
      // A client that waits for leave to send its body gets it at once.
      const beast::string_view expect = parser.get()[bhttp::field::expect];
      if (EqualFold(std::string_view(expect.data(), expect.size()), "100-continue") &&
          !wire.Write("HTTP/1.1 100 Continue\r\n\r\n", deadline)) {
        return ReadOutcome::kGone;
      }
    }
    const Wire::Status st = wire.Read(pending, 1 << 16, deadline, stop_fd);
    if (st == Wire::kWoken) return ReadOutcome::kGone;
    if (st == Wire::kClosed) {
      if (!began) return ReadOutcome::kGone;
      beast::error_code ec;
      // Tells the parser that the input is over; a message cut off midway is an error.
      parser.put_eof(ec);
      if (ec || !parser.is_done()) return ReadOutcome::kMalformed;
      break;
    }
    if (st == Wire::kTimeout) return began ? ReadOutcome::kTimeout : ReadOutcome::kGone;
  }
  bhttp::request<bhttp::string_body> m = parser.release();
  req.method = std::string(m.method_string());
  req.target = std::string(m.target());
  req.headers.clear();
  for (const auto& f : m) {
    req.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  }
  req.body = std::move(m.body());
  req.keep_alive = m.keep_alive();
  return ReadOutcome::kRequest;
}

std::string Response(unsigned status, const Headers& headers, std::string_view body,
                     bool keep_alive) {
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(status), 11};
  SetHeaders(res, headers);
  res.body() = std::string(body);
  res.keep_alive(keep_alive);
  // Sets Content-Length from the body, so it must follow the assignment of the body.
  res.prepare_payload();
  std::ostringstream out;
  out << res;
  return out.str();
}

std::string StreamHead(unsigned status, const Headers& headers) {
  bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(status), 11};
  SetHeaders(res, headers);
  res.chunked(true);
  std::ostringstream out;
  out << res.base();
  return out.str();
}

std::string Chunk(std::string_view data) {
  std::ostringstream out;
  // The size is in hex: 26 bytes go out after "1a". Empty data gives the size 0, which ends the
  // stream, so it must not be sent earlier.
  out << std::hex << data.size() << "\r\n" << data << "\r\n";
  return out.str();
}

}  // namespace brintel::mcp::http
