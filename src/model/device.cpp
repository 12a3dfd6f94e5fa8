/*
 * Reads the device id from the digits after the first colon; any other string keeps 0.
 */
#include "model/device.hpp"

namespace vantrel {

Device::Device(const std::string& device_string) {
  if (device_string == "cpu" || device_string.empty()) return;
  const auto colon = device_string.find(':');
  if (colon == std::string::npos) return;
  // An empty or non-numeric suffix throws.
  id = std::stoi(device_string.substr(colon + 1));  // std::invalid_argument / std::out_of_range "stoi"
}

}  // namespace vantrel
