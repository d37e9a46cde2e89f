// faultsend: the crash reporter started by a crashing program.
#include "outside/faultsend/FaultSend.h"

int main(int argc, char** argv) { return faultsend::Run(argc, argv); }
