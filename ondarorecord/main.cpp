/*
 * Program entry point: hands the command line to the recorder's main routine.
 */
#include "ondarorecord.h"

int main(int argc, char **argv)
{
    return OndaroRecord_Main(argc, argv);
}
