/*
 * Hands the command line to RunZavrin.
 */
#include "game.h"

// Needs no return value: RunZavrin never comes back.
int main(int argc, char** argv) {
    RunZavrin(argc, argv, ZAVRIN_VERSION);
}
