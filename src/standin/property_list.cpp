#include "standin/property_list.hpp"
