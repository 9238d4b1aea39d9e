#pragma once

#include <string>

namespace korvella::api {

// "cli-" and a new UUID version 7: one per billing write, sent with every
// sending of it so the service applies the write once.
std::string new_idempotency_key();

}  // namespace korvella::api
