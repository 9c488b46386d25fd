// The window program: the same command line, with the window in process.
#include "app/window.h"
#include "cli/commandline.h"

int main(int argc, char** argv)
{
    return cli::Main(argc, argv, RunWindow);
}
