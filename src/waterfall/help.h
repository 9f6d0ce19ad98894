// The F1 help screen.
#pragma once

void show_help();
