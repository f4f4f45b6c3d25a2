// The launcher's pure logic: no Windows headers, UTF-8 strings, tested natively. One header per
// concern; this one gathers them for files that use several.
#pragma once

#include "decide.hpp"
#include "format.hpp"
#include "lifecycle.hpp"
#include "paths.hpp"
#include "texts.hpp"
#include "window_size.hpp"
