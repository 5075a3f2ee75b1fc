#pragma once

#include <string>

namespace relay {

// A random (RFC 4122 version 4) UUID in upper case, e.g.
// "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
std::string makeUuid();

}  // namespace relay
