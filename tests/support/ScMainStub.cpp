// SystemC's library calls sc_main from its own main; test programs have
// GoogleTest's main instead and drive the kernel directly.
extern "C" __attribute__((visibility("default"))) int sc_main(int, char**)
{
    return 0;
}
