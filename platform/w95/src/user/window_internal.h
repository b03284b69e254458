// The window model, as the user area and the areas built on it see it.
#pragma once

#include "../shared/window_model.h"
