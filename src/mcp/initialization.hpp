#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace korvella::mcp {

// The newest protocol version the server speaks.
inline constexpr std::string_view k_protocol_version = "2025-11-25";

// The parameters of the first "initialize" of a connection (client info,
// capabilities, the version it asked for). Written once; a later "initialize"
// leaves it as it is.
class PeerRecord {
 public:
  void record_once(const nlohmann::json& params);
  nlohmann::json get() const;

 private:
  mutable std::mutex m_mutex;
  bool m_set = false;
  nlohmann::json m_params;
};

// The answer to every "initialize": the protocol version, the tools capability
// alone, the server core's name and version, and the instructions.
nlohmann::json handle_initialize(const nlohmann::json& params, PeerRecord& peer);

// The version the handshake answers: the client's when it sorts before ours
// (byte order, a text before its extensions), ours otherwise.
std::string settle_protocol_version(std::string_view asked);

}  // namespace korvella::mcp
