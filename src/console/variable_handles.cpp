#include "console/variable_handles.h"

namespace orbit {

uint16_t VariableHandles::HandleFor(const int16_t* address) {
  if (auto found = handle_of_.find(address); found != handle_of_.end()) {
    MarkUsed(found->second);
    return found->second;
  }
  uint32_t handle = 0;
  if (slots_.size() < kHandleCount) {
    handle = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  } else {
    handle = oldest_;
    Unlink(handle);
    handle_of_.erase(slots_[handle].address);
  }
  slots_[handle].address = address;
  handle_of_.emplace(address, static_cast<uint16_t>(handle));
  LinkNewest(handle);
  return static_cast<uint16_t>(handle);
}

const int16_t* VariableHandles::Lookup(uint16_t handle) {
  if (handle >= slots_.size()) return nullptr;
  MarkUsed(handle);
  return slots_[handle].address;
}

void VariableHandles::MarkUsed(uint32_t handle) {
  if (handle == newest_) return;
  Unlink(handle);
  LinkNewest(handle);
}

void VariableHandles::Unlink(uint32_t handle) {
  Slot& slot = slots_[handle];
  if (slot.older != kNone) {
    slots_[slot.older].newer = slot.newer;
  } else {
    oldest_ = slot.newer;
  }
  if (slot.newer != kNone) {
    slots_[slot.newer].older = slot.older;
  } else {
    newest_ = slot.older;
  }
  slot.older = slot.newer = kNone;
}

void VariableHandles::LinkNewest(uint32_t handle) {
  Slot& slot = slots_[handle];
  slot.older = newest_;
  slot.newer = kNone;
  if (newest_ != kNone) {
    slots_[newest_].newer = handle;
  } else {
    oldest_ = handle;
  }
  newest_ = handle;
}

}  // namespace orbit
