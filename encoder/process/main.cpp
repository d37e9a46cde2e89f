// OrvEncoder: started by the engine without arguments.
#include "encoder/process/OrvEncoder.h"

int main() { return RunOrvEncoder(); }
