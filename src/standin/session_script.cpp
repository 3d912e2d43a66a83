#include "standin/session_script.hpp"
