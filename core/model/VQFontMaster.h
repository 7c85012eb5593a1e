#pragma once
// VQFontMaster is declared with the rest of the font model.
#include "core/model/VQModel.h"
