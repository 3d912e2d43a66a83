#include "standin/audio_input.hpp"
