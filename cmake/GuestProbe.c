/* Configure-time check that the cross compiler links a picolibc program. */
#include <stdio.h>

int main(void)
{
    printf("probe\n");
    return 0;
}
