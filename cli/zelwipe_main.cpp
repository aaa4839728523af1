// zelwipe: erases disks and disk images from the command line with the program's engine.
#include "cli/zelwipe.h"
#include "host.h"
#include "sys/process.h"

int main(int argc, char** argv) {
    // Started with standard output or error closed, the target would take that descriptor and
    // the summary would be written into it.
    if (!sys::OpenMissingStandardStreams())
        return 2;
    zelwipe::PrepareHostConsole();
    zelwipe::Environment environment;
    environment.console.inIsTerminal = zelwipe::StdinIsTerminal();
    environment.console.errIsTerminal = zelwipe::StderrIsTerminal();
    return zelwipe::Run(zelwipe::HostArguments(argc, argv), environment);
}
