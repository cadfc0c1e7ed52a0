// The handles that music-string variable references carry: a 16-bit number
// per variable address. References made over and over to the same variable
// reuse its handle; when all 65536 are taken, the handle of the variable
// whose reference was made or read least recently is given up, since that
// variable is the likeliest to be gone. Every operation takes constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orbit {

class VariableHandles {
 public:
  static constexpr size_t kHandleCount = size_t{1} << 16;

  // The handle of address, newly given or found; marks it as just used.
  uint16_t HandleFor(const int16_t* address);

  // The address that handle stands for, marked as just used; nullptr when
  // the handle has never been given.
  const int16_t* Lookup(uint16_t handle);

 private:
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  // Slots are linked from the oldest use to the newest.
  struct Slot {
    const int16_t* address = nullptr;
    uint32_t older = kNone;
    uint32_t newer = kNone;
  };

  void MarkUsed(uint32_t handle);
  void Unlink(uint32_t handle);
  void LinkNewest(uint32_t handle);

  std::vector<Slot> slots_;  // indexed by handle
  std::unordered_map<const int16_t*, uint16_t> handle_of_;
  uint32_t oldest_ = kNone;
  uint32_t newest_ = kNone;
};

}  // namespace orbit
