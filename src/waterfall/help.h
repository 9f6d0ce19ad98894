// The F1 help screen, and the F2 screen of the keys F1 does not show.
#pragma once

void show_help();
void show_more_help();
