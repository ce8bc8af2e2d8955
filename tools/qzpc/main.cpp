/*
 * Hands the command line to qzpc::run and makes its result the exit status.
 */
#include "Commands.h"

int main(int argc, char** argv) { return qzpc::run(argc, argv); }
