// SystemC's library calls sc_main from its own main; test and benchmark programs have their own
// main (GoogleTest's or the benchmark's) and drive the kernel directly.
extern "C" __attribute__((visibility("default"))) int sc_main(int, char**)
{
    return 0;
}
