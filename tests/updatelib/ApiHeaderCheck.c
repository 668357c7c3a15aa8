/* The interface header compiles as C, with its static layout checks. */
#include <mendra/mendra_api.h>

int MendraApiHeaderIsC(void)
{
    SStartParams params = {0};
    params.Size = MENDRA_START_PARAMS_SIZE;
    return (int)params.Size;
}
