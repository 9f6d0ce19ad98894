/*
 * Starts the program by handing control to dulmo_main, whose result becomes the exit status.
 */
#include "shell/startup.h"

int main() { return dulmo_main(); }
