#include "standin/run_loop.hpp"
