// The command line decides. This program holds no GUI code: the window is a
// program of its own, started in this process's place when it is asked for.
#include "app/windowstart.h"
#include "cli/commandline.h"

int main(int argc, char** argv)
{
    return cli::Main(argc, argv, ExecWindowProgram);
}
