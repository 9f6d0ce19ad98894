#include <cstdio>

#include "app/command_line.h"
#include "app/startup.h"
#include "waterfall/choices.h"

int main(int argc, char** argv) {
    int status = 0;
    bool defaults = false;
    ChoiceOverrides run;
    if (handle_command_line(argc, argv, stdout, stderr, &status, &defaults, &run)) return status;
    return dulmo_main(defaults, run);
}
