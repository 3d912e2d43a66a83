// Filled in by its owner.
#include "support/widget_json.hpp"
