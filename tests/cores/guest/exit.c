/* Ends through exit() with the status EXIT_STATUS, which the build sets. */
#include <stdlib.h>

int main(void)
{
    exit(EXIT_STATUS);
}
