/* Talks to the test interceptor through two side channels, next to a host file of its own, and
   prints what the channels and the core answered. */
#include <semihost.h>
#include <stdio.h>
#include <string.h>

static int put(int handle, const char *text)
{
    return (int)sys_semihost_write(handle, text, strlen(text));
}

static void ask(const char *name, int handle)
{
    char reply[32];
    memset(reply, 0, sizeof reply);
    int left = (int)sys_semihost_read(handle, reply, sizeof reply - 1);
    printf("%s answered: %s (%d left)\n", name, reply, left);
}

int main(void)
{
    int a = sys_semihost_open(":plugin:a", SH_OPEN_W_PLUS);
    int file = sys_semihost_open("murrow_host.txt", SH_OPEN_W);
    int b = sys_semihost_open(":plugin:b", SH_OPEN_W_PLUS);
    printf("a=0x%x b=0x%x host file below 0x10000: %s\n", a, b, file > 0 && file < 0x10000 ? "yes" : "no");

    int written = put(a, "to channel a") + put(file, "to the host file") + put(b, "to channel b");
    printf("not written: %d\n", written);
    ask("a", a);
    ask("b", b);

    printf("flen of b: %d\n", (int)sys_semihost_flen(b));
    int first = sys_semihost_close(a);
    int second = sys_semihost_close(a);
    printf("close a: %d, again: %d\n", first, second);
    printf("close host file: %d, b: %d\n", sys_semihost_close(file), sys_semihost_close(b));
    printf("speedcheck: %d\n", sys_semihost_open("::speedcheck::", SH_OPEN_R));
    return 0;
}
