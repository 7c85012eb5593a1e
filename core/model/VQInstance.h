#pragma once
// VQInstance is declared with the rest of the font model.
#include "core/model/VQModel.h"
