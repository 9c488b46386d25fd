// The command line decides; the window starts only when it is asked for.
#include "app/window.h"
#include "cli/commandline.h"

int main(int argc, char** argv)
{
    return cli::Main(argc, argv, RunWindow);
}
