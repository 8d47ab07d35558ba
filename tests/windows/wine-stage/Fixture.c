/* The fixture programs of check-wine-stage.sh: the same lines as the Linux stand-in, other
   lines, nothing, a failure, a crash or a hang, chosen at build time by FIXTURE. */
#include <stdio.h>
#include <windows.h>

int main (void)
{
    const int fixture = FIXTURE;

    if (fixture == 2)
        return 0;

    printf ("%s\n", fixture == 1 ? "a = 2" : "a = 1");
    fflush (stdout);

    if (fixture == 3)
        return 1;

    if (fixture == 4)
        *(volatile int*) 0 = 1;

    if (fixture == 5)
        for (;;)
            Sleep (1000);

    return 0;
}
