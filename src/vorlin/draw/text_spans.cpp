// Filled in by its owner.
#include "vorlin/draw/text_spans.hpp"
