#pragma once

// Kept for the readers that include it by this name; the codec itself lives
// with the JSON reader.
#include "json/secret_codec.hpp"
