#pragma once

#include <string>

#include "json/dialect.hpp"

namespace korvella::json {

// The shortest decimal text that reads back as the same double, as error
// messages show a float: always with a decimal point or an exponent, so 2.0 never
// looks like the integer 2. Records: 1.5, 0.00001, 1e-6, 1e16, 1e300, -0.0 (an
// exponent below 1e-5 and from 1e16 up, without a plus sign). Arguments: 1e+21,
// 1e-7, 0.000001, 100000000000000000000.0 (below 1e-6 and from 1e21 up).
std::string float_text(double value, Dialect dialect);

}  // namespace korvella::json
