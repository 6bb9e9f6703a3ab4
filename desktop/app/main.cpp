/*
 * Passes the arguments to desktop_main and exits with its result.
 */
#include "desktop/app/run.hpp"

int main(int argc, char** argv) { return korvel::desktop::desktop_main(argc, argv); }
