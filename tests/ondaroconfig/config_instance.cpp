// Prints the single-instance state the configuration program's start-up sees ("instance N"),
// then holds it until its standard input ends.
#include <cstdio>

#include "configsingleinstance.h"

int main()
{
    printf("instance %u\n", ConfigMutexCreateError);
    fflush(stdout);
    char line[64];
    while (fgets(line, sizeof line, stdin))
        ;
    return 0;
}
