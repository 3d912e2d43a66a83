#include "wrenly/core/json.hpp"
