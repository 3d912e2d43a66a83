#include "standin/accessibility.hpp"
