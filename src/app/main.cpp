/*
 * Either ends with the command line's status or runs the viewer with its defaults flag.
 */
#include <cstdio>

#include "app/command_line.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    int status = 0;
    bool defaults = false;
    if (handle_command_line(argc, argv, stdout, stderr, &status, &defaults)) return status;
    return dulmo_main(defaults);
}
