/*
 * Checks the web address that share links start with and returns it without trailing slashes,
 * otherwise spelled as given. The text is cut into scheme, authority and path, and the authority
 * into host and port, with a strict character check for each part. Anything outside those sets,
 * such as a user name before "@" or a query, is refused with the same configuration error.
 */
#include "core/sharing/web_origin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

#include "base/build_info.hpp"
#include "base/text.hpp"

namespace korvella::core::sharing {
namespace {

// Plain ASCII ranges, so the answer does not change with the locale as std::isalnum's can.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A DNS name or an IPv4 address: labels of letters, digits and inner hyphens.
bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label = host.substr(start, dot == std::string_view::npos ? host.npos : dot - start);
    // An empty label covers a leading, doubled or trailing dot: "example.com." ends in an empty
    // label and is refused.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), [](char c) { return is_alnum(c) || c == '-'; })) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// "[...]" holding hexadecimal digits, ":" and "." (an embedded IPv4 tail).
bool is_ipv6_literal(std::string_view host) {
  // The shortest literal that fits is "[::]", four characters.
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view inner = host.substr(1, host.size() - 2);
  return inner.find(':') != std::string_view::npos &&
         std::all_of(inner.begin(), inner.end(), [](char c) { return is_hex(c) || c == ':' || c == '.'; });
}

bool is_loopback(std::string_view host) {
  const std::string lowered = ascii_lowercase(host);
  if (lowered == "localhost" || lowered == "[::1]") return true;
  // The prefix alone is not enough, because "127.0.0.1.example.com" is an ordinary DNS name. All
  // four parts must be numbers up to 255, so the short form "127.1" does not count as loopback
  // either.
  if (!lowered.starts_with("127.")) return false;
  int parts = 0;
  for (std::size_t start = 0;;) {
    const std::size_t dot = lowered.find('.', start);
    const std::string_view part =
        std::string_view(lowered).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // The length and digit tests come before std::stoi, which would throw on text without digits
    // or on a number too large for an int.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_digit) ||
        std::stoi(std::string(part)) > 255)
      return false;
    ++parts;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// RFC 3986 path characters: unreserved, sub-delims, ":", "@", "/" and a
// percent sign that starts two hexadecimal digits. "?" and "#" are not among
// them, so a path cannot start a query or a fragment of its own.
bool is_path(std::string_view path) {
  static constexpr std::string_view k_path_marks = "-._~!$&'()*+,;=:@/";
  for (std::size_t at = 0; at < path.size(); ++at) {
    const char c = path[at];
    if (c == '%') {
      // Both digits must lie inside the path: "/a%20b" passes, while "/a%2" ends too early and is
      // refused.
      if (at + 2 >= path.size() || !is_hex(path[at + 1]) || !is_hex(path[at + 2])) return false;
      at += 2;
    } else if (!is_alnum(c) && k_path_marks.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool is_port(std::string_view port) {
  // At most five digits reach std::stoul, so it cannot overflow; 65535 passes and 65536 does not.
  if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) return false;
  return std::stoul(std::string(port)) <= 65535;
}

CliError bad_origin(std::string_view origin) {
  return CliError::config(fmt::format(
      "the web-app origin must be https://host[:port][/path] (plain http only for a loopback host), not \"{}\"",
      origin));
}

}  // namespace

Result<std::string> share_web_origin(const std::optional<std::string>& given) {
  // A given value counts even when it is empty or only slashes: it yields the empty origin, not
  // the built-in one.
  std::string origin = given ? *given : std::string(build::k_web_origin);
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  // Nothing left: the address is relative to wherever it is opened.
  if (origin.empty()) return origin;
  // Lowercasing ASCII keeps the length, so offsets found in this copy also hold in `origin`, which
  // keeps its own letter case.
  const std::string lowered = ascii_lowercase(origin);
  bool plain_http = false;
  std::size_t authority_at = 0;
  if (lowered.starts_with("https://")) {
    authority_at = 8;
  } else if (lowered.starts_with("http://")) {
    authority_at = 7;
    plain_http = true;
  } else {
    return std::unexpected(bad_origin(origin));
  }
  const std::string_view rest = std::string_view(origin).substr(authority_at);
  // Without a slash the whole rest is the authority and the path is empty.
  // "app.example.com:8443/x" is cut at 20 into "app.example.com:8443" and "/x".
  const std::size_t path_at = std::min(rest.find('/'), rest.size());
  const std::string_view authority = rest.substr(0, path_at);
  if (!is_path(rest.substr(path_at))) return std::unexpected(bad_origin(origin));
  std::string_view host = authority;
  std::string_view port;
  // Tells "host:" from "host": both leave `port` empty, but the first is refused for its missing
  // number.
  bool has_port = false;
  // An IPv6 literal has colons of its own, so its port is looked for only after the bracket:
  // "[::1]:8080" gives host "[::1]" and port "8080".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected(bad_origin(origin));
    host = authority.substr(0, close + 1);
    const std::string_view after_host = authority.substr(close + 1);
    if (!after_host.empty()) {
      if (after_host.front() != ':') return std::unexpected(bad_origin(origin));
      has_port = true;
      port = after_host.substr(1);
    }
    if (!is_ipv6_literal(host)) return std::unexpected(bad_origin(origin));
  } else {
    // The first colon ends the host; a second one falls into the port and fails its digit check,
    // which also refuses an IPv6 address without brackets.
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      has_port = true;
      port = authority.substr(colon + 1);
    }
    if (!is_host_name(host)) return std::unexpected(bad_origin(origin));
  }
  if (has_port && !is_port(port)) return std::unexpected(bad_origin(origin));
  // A link opened over plain http would hand its token to anyone on the path;
  // only this machine's own loopback is exempt (local development).
  if (plain_http && !is_loopback(host)) return std::unexpected(bad_origin(origin));
  return origin;
}

}  // namespace korvella::core::sharing
