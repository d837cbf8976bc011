#pragma once
// The network switches the test programs over the command layer share:
//   --connect HOST=PORT   requests to HOST (port 443) go to 127.0.0.1:PORT instead
//   --trust FILE          the PEM certificate(s) in FILE are the ones trusted
#include <expected>
#include <string>
#include <string_view>

#include "net/http_agent.hpp"

namespace zorvane::test {

// True when the switch was one of the two and went into the settings; false for another switch;
// an error text for a bad value.
std::expected<bool, std::string> take_network_switch(std::string_view name, const std::string& value,
                                                     HttpSettings& settings);

}  // namespace zorvane::test
