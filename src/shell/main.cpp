/*
 * Hands control to app_main, whose run ends the process itself.
 */
#include "shell/run.hpp"

int main(int argc, char** argv) { return lm::shell::app_main(argc, argv); }
