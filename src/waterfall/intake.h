// Taking complete transforms from the fft2 ring into history and power rows.
#pragma once

void intake_transforms();
