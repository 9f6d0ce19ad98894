#include "app/startup.h"

int main() { return dulmo_main(); }
