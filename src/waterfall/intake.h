// Taking complete transforms from the fft2 ring into history and power rows.
#pragma once

#include <cstdint>

void intake_transforms();
// At most most transforms, for a wait that needs an exact count of them.
void intake_at_most(int32_t most);
