// Device selector: one integer id, from nothing, an int or a device string.
// With host-only back-ends the id selects nothing; it is stored and handed back.
#pragma once

#include <string>

namespace vantrel {

struct Device {
  int id = 0;

  Device() = default;
  Device(int device_id) : id(device_id) {}
  // "cpu", "" and any text without ':' give 0; otherwise the text after the
  // first ':' is read like std::stoi in base 10.
  explicit Device(const std::string& device_string);

  static bool is_gpu_build() { return false; }
  static int gpu_count() { return 0; }
  static std::string backend_name() { return "openmp"; }
};

}  // namespace vantrel
