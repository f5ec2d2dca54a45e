// duckdb: a compact command-line program over the DuckDB engine.
#include "program.h"

int main(int argc, char** argv) { return shell::RunProgram(argc, argv, shell::ProgramHooks{}); }
