// What the executable carries, read straight from its locked resources.
#pragma once

#include "resource_ids.h"

#include <cstddef>
#include <span>

namespace tovu {

// Empty when the resource is missing.
std::span<const std::byte> carried(int id);

}  // namespace tovu
