/* A line through semihosting, then the exit status 3. */
#include <stdio.h>

int main(void)
{
    printf("cluster: loaded and running\n");
    return 3;
}
