/*
 * Holds one provider pointer without owning it; passing the value returned by a swap back in, null
 * included, restores the earlier provider.
 */
#include "platform/pad/pad_provider.h"

#include <cstring>

#include "platform/pad/pad_sdl.h"

namespace pad {

namespace {
Provider* g_Provider = nullptr;  // null: the SDL provider
}  // namespace

bool Guid::operator==(const Guid& other) const { return std::memcmp(au8_Bytes, other.au8_Bytes, 16) == 0; }

Provider* po_SetProvider(Provider* provider) {
  Provider* previous = g_Provider;
  g_Provider = provider;
  return previous;
}

Provider* po_Provider() { return g_Provider != nullptr ? g_Provider : detail::po_SdlProvider(); }

}  // namespace pad
