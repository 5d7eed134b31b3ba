// Makes a ring or queue of a decoder, a few tries apart, as setups do.
#pragma once

#include <new>

#include "platform/clock.h"

namespace zqplayer {

template <class Ring>
Ring* MakeNamedRing(int items, const char* name, int tries) {
  for (int i = 0; i < tries; ++i) {
    Ring* ring = new (std::nothrow) Ring(items);
    if (ring && ring->GetItemCount() == items) {
      ring->SetName(name);
      return ring;
    }
    delete ring;
    zq::Sleep(10);
  }
  return nullptr;
}

}  // namespace zqplayer
