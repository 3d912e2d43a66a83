#include "wrenly/core/config.hpp"
