/* Initialised data (loaded in flash, copied by the run-time), zeroed data and code. */
#include <stdio.h>

int counter = 42;
static const char greeting[] = "loaded";
static char zeros[1000];

int main(void)
{
    printf("%s %d\n", greeting, counter + zeros[counter]);
    return 3;
}
