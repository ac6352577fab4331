/* Echoes standard input one character a line up to a '.', then the count. */
#include <stdio.h>

int main(void)
{
    int c;
    int count = 0;
    printf("echo: waiting\n");
    fflush(stdout);
    /* The semihosting character read has no end of input: a '.' ends the text. */
    while ((c = getchar()) != EOF && c != '.') {
        printf("echo: got %c\n", c);
        fflush(stdout);
        ++count;
    }
    printf("echo: %d characters\n", count);
    return 0;
}
