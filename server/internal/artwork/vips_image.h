// One owned reference to a libvips image. Included only by this package's
// sources and tests, so libvips' headers stay out of everything else.
#pragma once

#include <vips/vips.h>

#include <utility>

namespace pellucine::artwork {

class VipsRef {
 public:
  VipsRef() = default;
  explicit VipsRef(VipsImage* p) : p_(p) {}
  ~VipsRef() {
    if (p_) g_object_unref(p_);
  }
  VipsRef(VipsRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  VipsRef& operator=(VipsRef&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  VipsImage* get() const { return p_; }
  // Where a libvips operation puts the image it makes.
  VipsImage** out() { return &p_; }

 private:
  VipsImage* p_ = nullptr;
};

}  // namespace pellucine::artwork
