// Opening a file for reading only when it is a regular file.
#pragma once
#include <cstdio>

// Opens name for reading in binary mode when it names a regular file (a link
// to one counts); nullptr for a missing name and for a FIFO, device or
// folder, which are never opened in a way that could wait for a writer.
std::FILE* open_regular_file(const char* name);
