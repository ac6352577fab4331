// A library built twice, each copy telling where it was placed.
extern "C" __attribute__((visibility("default"))) const char* sysprims_probe_origin()
{
    return PROBE_ORIGIN;
}
