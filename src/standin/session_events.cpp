#include "standin/session_events.hpp"
