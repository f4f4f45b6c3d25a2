#include "scenes.hpp"
namespace paint { void paintSea(Canvas& c) { for (auto& p : c.px) p = hex(0xE98A6C); } }
