// zelwipe: erases disks and disk images from the command line with the program's engine.
#include "cli/zelwipe.h"
#include "host.h"

int main(int argc, char** argv) {
    zelwipe::PrepareHostConsole();
    zelwipe::Environment environment;
    environment.console.inIsTerminal = zelwipe::StdinIsTerminal();
    environment.console.errIsTerminal = zelwipe::StderrIsTerminal();
    return zelwipe::Run(zelwipe::HostArguments(argc, argv), environment);
}
