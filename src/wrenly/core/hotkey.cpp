#include "wrenly/core/hotkey.hpp"
